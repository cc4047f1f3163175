import { useEffect, useState } from 'react';
import { apiBase, serviceClient } from '../service';
import type { User } from './store';

interface Methods {
  oidc: { name: string } | null;
}

/** What the service's provider sign-in sent back in the address's fragment (never sent to a
 *  server): a new session, or why there is none. */
export function providerReturn(hash: string): { token?: string; error?: string; to: string } {
  const fields = new URLSearchParams(hash.replace(/^#/, ''));
  const to = fields.get('return_to') ?? '/app';
  return {
    token: fields.get('oidc_token') ?? undefined,
    error: fields.get('oidc_error') ?? undefined,
    to: to.startsWith('/') && !to.startsWith('//') ? to : '/app',
  };
}

/** The household provider's button, shown only when the service has one set up; and the
 *  landing of a sign-in that comes back from it. */
export function ProviderSignIn({
  onSignedIn,
  onError,
}: {
  onSignedIn: (token: string, user: User, to: string) => void;
  onError: (text: string) => void;
}) {
  const [name, setName] = useState<string | null>(null);

  useEffect(() => {
    const back = providerReturn(location.hash);
    if (back.token || back.error) history.replaceState(null, '', location.pathname);
    if (back.error) onError(back.error);
    if (back.token) {
      const token = back.token;
      // The answer of an empty profile change is the account: what a sign-in hands back.
      void fetch(`${apiBase()}/auth/profile`, {
        method: 'PATCH',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: '{}',
      })
        .then(async (answer) => {
          if (!answer.ok) throw new Error(String(answer.status));
          onSignedIn(token, (await answer.json()) as User, back.to);
        })
        .catch(() => onError('Sign-in through your provider failed. Try again.'));
    }
    serviceClient
      .get<Methods>('/auth/methods')
      .then((m) => setName(m.oidc?.name ?? null))
      .catch(() => setName(null));
  }, [onSignedIn, onError]);

  if (!name) return null;
  return (
    <a
      href={`${apiBase()}/auth/oidc/start?return_to=/app`}
      className="btn-outline flex w-full items-center justify-center py-2.5 text-sm font-medium"
      dir="auto"
    >
      {name}
    </a>
  );
}
