import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Check, Lock, ShieldAlert } from 'lucide-react';
import { PasswordField, useUserStore, type User } from '../account';
import { queryKeys, serviceClient, serviceErrorText } from '../service';

interface SetPasswordAnswer {
  access_token: string;
  user: User;
}

const SAVED_FOR_MS = 1200;

/** Set a first password (Google-only accounts) or change the one there is. */
export function PasswordBlock() {
  const user = useUserStore((s) => s.user);
  const login = useUserStore((s) => s.login);
  const queryClient = useQueryClient();
  // The form keeps the shape it opened with: a first password's answer flips `has_password`
  // while "Saved" still shows, and the change form follows only once it closes.
  const [openAs, setOpenAs] = useState<'first' | 'change' | null>(null);
  const open = openAs !== null;
  const firstPassword = openAs ? openAs === 'first' : user !== null && user.has_password === false;
  const setOpen = (value: boolean) =>
    setOpenAs(value ? (firstPassword ? 'first' : 'change') : null);
  const [email, setEmail] = useState('');
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const cancel = () => {
    setOpen(false);
    // A first password's form keeps what was typed; a change's form forgets the passwords.
    if (!firstPassword) {
      setCurrent('');
      setNext('');
      setError(null);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (next.length < 8) {
      setError('Password must be at least 8 characters.');
      return;
    }
    const hasPassword = !firstPassword;
    if (hasPassword && current === '') {
      setError('Enter your current password.');
      return;
    }
    setSaving(true);
    try {
      const body: Record<string, string> = { password: next };
      const typedEmail = firstPassword && !user?.email ? email.trim() : '';
      if (typedEmail) body.email = typedEmail;
      if (hasPassword) body.current_password = current;
      const answer = await serviceClient.post<SetPasswordAnswer>('/auth/set-password', body);
      login(answer.access_token, answer.user);
      // A new password signs the other devices out: the list below should say so.
      void queryClient.invalidateQueries({ queryKey: queryKeys.sessions() });
      setCurrent('');
      setNext('');
      setSaved(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        setSaved(false);
        setOpen(false);
      }, SAVED_FOR_MS);
    } catch (failure) {
      setError(serviceErrorText(failure, "Couldn't set a password. Try again."));
    } finally {
      setSaving(false);
    }
  };

  const saveLabel = saving ? (
    'Saving…'
  ) : saved ? (
    <>
      <Check size={14} aria-hidden /> Saved
    </>
  ) : (
    'Save password'
  );

  const form = (
    <form onSubmit={(e) => void submit(e)} className="mt-3 space-y-2">
      {firstPassword &&
        (user?.email ? (
          <input
            type="email"
            value={user.email}
            disabled
            readOnly
            aria-label="Email"
            className="field w-full opacity-70"
          />
        ) : (
          <input
            type="email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            placeholder="Email"
            aria-label="Email"
            autoComplete="email"
            required
            className="field w-full"
          />
        ))}
      {!firstPassword && (
        <PasswordField
          value={current}
          onChange={(e) => setCurrent(e.target.value)}
          placeholder="Current password"
          aria-label="Current password"
          autoComplete="current-password"
          required
          autoFocus
          className="field w-full"
        />
      )}
      <PasswordField
        value={next}
        onChange={(e) => setNext(e.target.value)}
        placeholder="New password (at least 8 characters)"
        aria-label="New password"
        autoComplete="new-password"
        required
        className="field w-full"
      />
      {error && (
        <p className="text-xs text-red-600 dark:text-red-400" dir="auto" role="alert">
          {error}
        </p>
      )}
      <div className="flex gap-2 pt-1">
        <button
          type="button"
          onClick={cancel}
          className="h-11 flex-1 rounded-lg border border-neutral-200 text-sm font-medium text-neutral-700 sm:h-9 dark:border-neutral-700 dark:text-neutral-200"
        >
          Cancel
        </button>
        <button
          type="submit"
          disabled={saving}
          className={`flex h-11 flex-1 items-center justify-center gap-1 text-sm sm:h-9 ${
            firstPassword
              ? 'rounded-lg bg-amber-500 font-medium text-white disabled:opacity-50'
              : 'btn-primary'
          }`}
        >
          {saveLabel}
        </button>
      </div>
    </form>
  );

  if (firstPassword) {
    return (
      <section className="card border-amber-300 bg-amber-50 dark:border-amber-900 dark:bg-amber-950/30">
        <div className="flex items-start gap-3">
          <ShieldAlert size={18} className="mt-0.5 shrink-0 text-amber-600" aria-hidden />
          <div className="min-w-0 flex-1">
            <h2 className="text-sm font-medium text-amber-800 dark:text-amber-200">
              You haven&apos;t set a password yet
            </h2>
            <p className="mt-0.5 text-xs text-amber-700 dark:text-amber-300">
              You&apos;re signed in with Google only. Set a password so you can also sign in with
              email and password.
            </p>
            {!open && (
              <button
                type="button"
                onClick={() => setOpen(true)}
                className="mt-3 h-11 rounded-lg bg-amber-500 px-4 text-sm font-medium text-white sm:h-9"
              >
                Set a password
              </button>
            )}
          </div>
        </div>
        {open && form}
      </section>
    );
  }

  return (
    <section className="card">
      <div className="flex items-start gap-3">
        <Lock size={18} className="mt-0.5 shrink-0 text-neutral-500" aria-hidden />
        <div className="min-w-0 flex-1">
          <h2 className="text-sm font-medium">Password</h2>
          <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400">
            Signed in as <span dir="auto">{user?.email ?? ''}</span>
          </p>
          {!open && (
            <button
              type="button"
              onClick={() => setOpen(true)}
              className="mt-3 h-11 rounded-lg border border-neutral-200 px-4 text-sm font-medium text-neutral-700 sm:h-9 dark:border-neutral-700 dark:text-neutral-200"
            >
              Change password
            </button>
          )}
        </div>
      </div>
      {open && form}
    </section>
  );
}
