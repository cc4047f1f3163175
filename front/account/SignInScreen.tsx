import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { ArrowLeft } from 'lucide-react';
import { serviceClient, serviceErrorText } from '../service';
import { googleSettings, hostBridge, prefersDark } from '../platform';
import { googleAccountsId, loadGoogleScript } from './google';
import { AccountCard, Field, FormError } from './AccountForm';
import { ProviderSignIn } from './ProviderSignIn';
import { useUserStore, type User } from './store';

const FALLBACK = 'Something went wrong. Try again.';
const DESKTOP_FALLBACK = 'Sign-in was cancelled or failed. Try again.';

interface SignInAnswer {
  access_token: string;
  user: User;
}

/** Google's button inside the desktop host: the host runs the browser sign-in and hands back an ID token. */
function DesktopGoogleButton({ onIdToken }: { onIdToken: (idToken: string) => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const signIn = async () => {
    const bridge = hostBridge();
    if (!bridge) return;
    setError(null);
    setBusy(true);
    try {
      const idToken = await bridge.invoke('google_oauth_login', {
        clientId: googleSettings.desktopClientId,
        clientSecret: googleSettings.desktopClientSecret,
      });
      if (typeof idToken !== 'string' || idToken === '') throw new Error(DESKTOP_FALLBACK);
      onIdToken(idToken);
    } catch (failure) {
      setError(typeof failure === 'string' ? failure : DESKTOP_FALLBACK);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col items-center">
      <button
        type="button"
        disabled={busy}
        onClick={() => void signIn()}
        className="h-11 w-80 max-w-full rounded-full border border-neutral-300 bg-white text-sm font-medium text-neutral-800 transition-colors disabled:opacity-60 dark:border-neutral-700 dark:bg-neutral-950 dark:text-neutral-100"
      >
        {busy ? 'Opening browser…' : 'Sign in with Google'}
      </button>
      {error && (
        <p className="mt-2 text-center text-xs text-red-600 dark:text-red-400" dir="auto">
          {error}
        </p>
      )}
    </div>
  );
}

/** Google's own button on the web, drawn by its script once that has arrived. */
function WebGoogleButton({ onIdToken }: { onIdToken: (idToken: string) => void }) {
  const container = useRef<HTMLDivElement>(null);
  const [drawn, setDrawn] = useState(false);
  const onIdTokenRef = useRef(onIdToken);
  onIdTokenRef.current = onIdToken;

  useEffect(() => {
    loadGoogleScript();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const draw = () => {
      const id = googleAccountsId();
      if (!id || !container.current) {
        timer = setTimeout(draw, 100);
        return;
      }
      id.initialize({
        client_id: googleSettings.webClientId,
        callback: (answer) => {
          if (answer.credential) onIdTokenRef.current(answer.credential);
        },
        use_fedcm_for_button: false,
      });
      id.renderButton(container.current, {
        theme: prefersDark() ? 'filled_black' : 'outline',
        size: 'large',
        shape: 'pill',
        width: '320',
        text: 'signin_with',
        logo_alignment: 'center',
      });
      setDrawn(true);
    };
    draw();
    return () => clearTimeout(timer);
  }, []);

  return (
    <div className="flex flex-col items-center">
      {!drawn && (
        <div className="h-11 w-80 max-w-full animate-pulse rounded-full bg-neutral-200 dark:bg-neutral-800" />
      )}
      <div ref={container} className={drawn ? 'flex justify-center' : 'hidden'} />
    </div>
  );
}

type GoogleVariant = 'desktop' | 'web' | null;

function chooseGoogleVariant(): GoogleVariant {
  if (hostBridge()) return googleSettings.desktopClientId ? 'desktop' : null;
  return googleSettings.webClientId ? 'web' : null;
}

export function SignInScreen() {
  const navigate = useNavigate();
  const token = useUserStore((s) => s.token);
  const isLoaded = useUserStore((s) => s.isLoaded);
  const load = useUserStore((s) => s.load);
  const login = useUserStore((s) => s.login);

  // The variant depends on the page's surroundings, so it is chosen after the first paint
  // (the stored page has no Google part and an open email form when no ids are set).
  const [google, setGoogle] = useState<GoogleVariant>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  // The fields are left to the browser (read when the form is sent): on a slow phone a visitor
  // may type into the stored form before the script has taken it over, and React would wipe
  // what it did not know of at its next render.
  const form = useRef<HTMLFormElement>(null);

  useEffect(() => {
    const typedAhead = form.current && [...new FormData(form.current).values()].some((v) => v);
    if (typedAhead) setFormOpen(true);
    load();
    setGoogle(chooseGoogleVariant());
  }, [load]);

  useEffect(() => {
    if (isLoaded && token) void navigate('/app', { replace: true });
  }, [isLoaded, token, navigate]);

  const exchange = async (request: () => Promise<SignInAnswer>) => {
    setError(null);
    setSubmitting(true);
    try {
      const answer = await request();
      login(answer.access_token, answer.user);
      void navigate('/app');
    } catch (failure) {
      setError(serviceErrorText(failure, FALLBACK));
    } finally {
      setSubmitting(false);
    }
  };

  const providerSignedIn = useCallback(
    (token: string, user: User, to: string) => {
      login(token, user);
      void navigate(to, { replace: true });
    },
    [login, navigate],
  );

  const exchangeGoogle = (idToken: string) => {
    void exchange(() => serviceClient.post<SignInAnswer>('/auth/google', { id_token: idToken }));
  };

  const submitEmail = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const fields = new FormData(event.currentTarget);
    const email = String(fields.get('email') ?? '').trim();
    const password = String(fields.get('password') ?? '');
    void exchange(() =>
      serviceClient.post<SignInAnswer>('/auth/login-password', { email, password }),
    );
  };

  const emailFormShown = formOpen || google === null;

  return (
    <AccountCard
      title="Quorvia"
      subtitle="Sign in to continue"
      brand
      before={
        <Link
          to="/"
          className="mb-4 inline-flex items-center gap-1 text-xs text-neutral-500 transition-colors hover:text-neutral-700 dark:text-neutral-400 dark:hover:text-neutral-200"
        >
          <ArrowLeft aria-hidden="true" className="h-3 w-3" />
          Back to home
        </Link>
      }
    >
      <div className="mt-6 flex flex-col gap-4">
        {google && (
          <>
            <p className="text-center text-sm text-neutral-600 dark:text-neutral-300">
              Continue with your Google account
            </p>
            {google === 'desktop' ? (
              <DesktopGoogleButton onIdToken={exchangeGoogle} />
            ) : (
              <WebGoogleButton onIdToken={exchangeGoogle} />
            )}
          </>
        )}
        {/* With Google the error sits under its button; without, under the form (below). Its
            line is kept either way, so that an error moves no field. */}
        {google && <FormError text={error} keepLine />}
        {google && submitting && (
          <p className="text-center text-sm text-neutral-500 dark:text-neutral-400">Signing in…</p>
        )}
        {google && (
          <div className="flex items-center gap-3 text-xs text-neutral-500 dark:text-neutral-400">
            <span className="h-px flex-1 bg-neutral-200 dark:bg-neutral-800" />
            or
            <span className="h-px flex-1 bg-neutral-200 dark:bg-neutral-800" />
          </div>
        )}
        <ProviderSignIn onSignedIn={providerSignedIn} onError={setError} />
        {emailFormShown ? (
          // POST: should the script never arrive, a sent form must not put the password
          // in the address.
          <form ref={form} method="post" onSubmit={submitEmail} className="flex flex-col gap-3">
            <Field label="Email" type="email" name="email" autoComplete="email" required />
            <Field
              label="Password"
              type="password"
              name="password"
              autoComplete="current-password"
              required
            />
            <button
              type="submit"
              disabled={submitting}
              className="btn-primary w-full py-2.5 text-sm"
            >
              {submitting ? 'Signing in…' : 'Sign in'}
            </button>
          </form>
        ) : (
          <button
            type="button"
            onClick={() => setFormOpen(true)}
            className="w-full rounded-lg border border-neutral-200 py-2.5 text-sm font-medium text-neutral-700 transition-colors hover:bg-neutral-50 dark:border-neutral-700 dark:text-neutral-200 dark:hover:bg-neutral-800"
          >
            Sign in with email and password
          </button>
        )}
        {!google && <FormError text={error} keepLine />}
      </div>
    </AccountCard>
  );
}
