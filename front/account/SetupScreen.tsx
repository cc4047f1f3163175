import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { ServiceError, serviceClient, serviceErrorText } from '../service';
import { PasswordField } from './PasswordField';
import { useUserStore, type User } from './store';

const FALLBACK = 'Something went wrong. Try again.';

interface SignInAnswer {
  access_token: string;
  user: User;
}

/** The first account of a new service, made from the sign-in screen instead of a terminal.
 *  `needsCode`: the service is elsewhere than this computer and wants the code from its log.
 *  `onOver`: someone else finished set-up meanwhile; the ordinary sign-in takes over. */
export function SetupScreen({ needsCode, onOver }: { needsCode: boolean; onOver: () => void }) {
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
      const answer = await serviceClient.post<SignInAnswer>('/setup', body);
      login(answer.access_token, answer.user);
      void navigate('/app');
    } catch (failure) {
      if (failure instanceof ServiceError && failure.status === 404) {
        onOver();
        return;
      }
      setError(serviceErrorText(failure, FALLBACK));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <main className="flex min-h-dvh flex-col items-center justify-center px-4 py-10">
      <div className="w-full max-w-sm">
        <div className="card p-8">
          <div className="flex flex-col items-center text-center">
            <img
              src="/icons/icon-128.png"
              alt="Quorvia"
              width={64}
              height={64}
              className="h-16 w-16 rounded-2xl shadow-lg shadow-blue-500/20"
            />
            <h1 className="mt-4 text-2xl font-semibold tracking-tight text-neutral-900 dark:text-neutral-50">
              Set up Quorvia
            </h1>
            <p className="mt-1 text-sm text-neutral-500 dark:text-neutral-400">
              Create the first account. You sign in with it from now on.
            </p>
          </div>
          <form
            method="post"
            onSubmit={(event) => void submit(event)}
            className="mt-6 flex flex-col gap-3"
          >
            <input
              type="email"
              name="email"
              autoComplete="email"
              placeholder="Email"
              aria-label="Email"
              required
              className="field w-full"
            />
            <input
              type="text"
              name="name"
              autoComplete="name"
              placeholder="Name"
              aria-label="Name"
              dir="auto"
              className="field w-full"
            />
            <PasswordField
              name="password"
              autoComplete="new-password"
              placeholder="Password"
              aria-label="Password"
              required
              minLength={8}
              className="field w-full"
            />
            <PasswordField
              name="repeat"
              autoComplete="new-password"
              placeholder="Password again"
              aria-label="Password again"
              required
              className="field w-full"
            />
            {needsCode && (
              <input
                type="text"
                name="code"
                autoComplete="off"
                placeholder="Set-up code (from the service's log)"
                aria-label="Set-up code"
                required
                className="field w-full"
              />
            )}
            {error && (
              <div role="alert" className="message-error justify-center text-center" dir="auto">
                {error}
              </div>
            )}
            <button
              type="submit"
              disabled={submitting}
              className="btn-primary w-full py-2.5 text-sm"
            >
              {submitting ? 'Creating account…' : 'Create account'}
            </button>
          </form>
        </div>
      </div>
    </main>
  );
}
