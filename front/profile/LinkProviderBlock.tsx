import { useEffect, useState } from 'react';
import { Link2 } from 'lucide-react';
import { serviceClient, serviceErrorText } from '../service';

/** "Link your account": a person whose email the household's provider can't vouch for (another
 *  domain, or unverified) ties their sign-in there to this account, signed in. Shown only when
 *  the service has a provider set up. */
export function LinkProviderBlock() {
  const [name, setName] = useState<string | null>(null);
  const [linked, setLinked] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    const fields = new URLSearchParams(location.hash.replace(/^#/, ''));
    if (fields.get('oidc_linked') === '1') {
      setLinked(true);
      history.replaceState(null, '', location.pathname);
    }
    serviceClient
      .get<{ oidc: { name: string } | null }>('/auth/methods')
      .then((m) => setName(m.oidc?.name ?? null))
      .catch(() => setName(null));
  }, []);

  if (!name) return null;
  const link = async () => {
    setBusy(true);
    setError(null);
    try {
      const { url } = await serviceClient.post<{ url: string }>('/auth/oidc/link');
      location.assign(url);
    } catch (failure) {
      setError(serviceErrorText(failure, "Couldn't reach the sign-in provider. Try again."));
      setBusy(false);
    }
  };
  return (
    <section className="card" aria-labelledby="link-provider-label">
      <div className="flex items-start gap-3">
        <Link2 size={18} className="mt-0.5 shrink-0 text-neutral-500" aria-hidden />
        <div className="min-w-0 flex-1">
          <h2 id="link-provider-label" className="text-sm font-medium">
            Link your account
          </h2>
          <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400" dir="auto">
            {linked
              ? `Linked: "${name}" now signs you in here.`
              : `Use "${name}" to sign in to this account.`}
          </p>
          {error && (
            <p className="mt-1 text-xs text-red-600 dark:text-red-400" dir="auto" role="alert">
              {error}
            </p>
          )}
        </div>
        <button
          type="button"
          disabled={busy}
          onClick={() => void link()}
          className="btn-outline h-11 shrink-0 px-3 text-sm sm:h-9"
        >
          Link
        </button>
      </div>
    </section>
  );
}
