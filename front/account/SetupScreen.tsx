import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { ServiceError, serviceClient, serviceErrorText } from '../service';
import { AccountCard, Field, FormError } from './AccountForm';
import { useUserStore, type User } from './store';

const FALLBACK = 'Something went wrong. Try again.';

interface SignInAnswer {
  access_token: string;
  user: User;
}

/** The first account of a new service, made from the sign-in screen instead of a terminal; or,
 *  with `invite`, the account someone was invited to make with a one-time link.
 *  `needsCode`: the service is elsewhere than this computer and wants the code from its log.
 *  `onOver`: someone else finished set-up meanwhile; the ordinary sign-in takes over. */
export function SetupScreen({
  needsCode,
  onOver,
  invite,
}: {
  needsCode: boolean;
  onOver: () => void;
  invite?: string;
}) {
  const navigate = useNavigate();
  const login = useUserStore((s) => s.login);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const fields = new FormData(event.currentTarget);
    const text = (name: string) => String(fields.get(name) ?? '');
    const password = text('password');
    if (password.length < 8) {
      setError('Password must be at least 8 characters.');
      return;
    }
    if (password !== text('repeat')) {
      setError("The two passwords don't match.");
      return;
    }
    setError(null);
    setSubmitting(true);
    try {
      const body: Record<string, string> = {
        email: text('email').trim(),
        name: text('name').trim(),
        password,
      };
      if (needsCode) body.code = text('code').trim();
      if (invite !== undefined) body.invite = invite;
      const answer = await serviceClient.post<SignInAnswer>(
        invite !== undefined ? '/auth/invites/accept' : '/setup',
        body,
      );
      login(answer.access_token, answer.user);
      void navigate('/app');
    } catch (failure) {
      if (invite === undefined && failure instanceof ServiceError && failure.status === 404) {
        onOver();
        return;
      }
      setError(serviceErrorText(failure, FALLBACK));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <AccountCard
      title={invite !== undefined ? 'Join Quorvia' : 'Set up Quorvia'}
      subtitle={
        invite !== undefined
          ? 'You were invited. Make your account; you sign in with it from now on.'
          : 'Create the first account. You sign in with it from now on.'
      }
    >
      <form
        method="post"
        onSubmit={(event) => void submit(event)}
        className="mt-6 flex flex-col gap-3"
      >
        <Field label="Email" type="email" name="email" autoComplete="email" required />
        <Field label="Name" name="name" autoComplete="name" dir="auto" />
        <Field
          label="Password"
          type="password"
          name="password"
          autoComplete="new-password"
          required
          minLength={8}
        />
        <Field
          label="Password again"
          type="password"
          name="repeat"
          autoComplete="new-password"
          required
        />
        {needsCode && (
          <Field
            label="Set-up code"
            placeholder="Set-up code (from the service's log)"
            name="code"
            autoComplete="off"
            required
          />
        )}
        <FormError text={error} />
        <button type="submit" disabled={submitting} className="btn-primary w-full py-2.5 text-sm">
          {submitting ? 'Creating account…' : 'Create account'}
        </button>
      </form>
    </AccountCard>
  );
}
