import { useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { KeyRound } from 'lucide-react';
import { queryKeys, serviceClient, serviceErrorText } from '../service';
import { lastUseText, ShownOnce } from './ShownOnce';

/** The scopes a token may have, as the service names them (its table is server/api/tokens.cpp;
 *  profile.test.ts compares the two). */
export const TOKEN_SCOPES = [
  { scope: 'tasks:read', label: 'Read tasks' },
  { scope: 'tasks:write', label: 'Change tasks' },
  { scope: 'categories', label: 'Categories' },
  { scope: 'export', label: 'Export' },
] as const;

export interface ApiToken {
  id: number;
  name: string;
  scopes: string[];
  created_at: string;
  last_used_at: string | null;
}

/** Personal API tokens for scripts and tools: each reaches only the parts of the board its
 *  scopes name, never the vault, the password or the devices. */
export function ApiTokensBlock() {
  const queryClient = useQueryClient();
  const tokens = useQuery({
    queryKey: queryKeys.apiTokens(),
    queryFn: () => serviceClient.get<ApiToken[]>('/tokens'),
  });
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const [scopes, setScopes] = useState<string[]>(['tasks:read']);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [made, setMade] = useState<string | null>(null);
  const rows = Array.isArray(tokens.data) ? tokens.data : [];

  const toggle = (scope: string) =>
    setScopes((now) => (now.includes(scope) ? now.filter((s) => s !== scope) : [...now, scope]));

  const create = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (name.trim() === '') return setError('Give the token a name.');
    if (scopes.length === 0) return setError('Choose at least one scope.');
    setBusy(true);
    try {
      const answer = await serviceClient.post<ApiToken & { token: string }>('/tokens', {
        name,
        scopes,
      });
      setMade(answer.token);
      setOpen(false);
      setName('');
      void queryClient.invalidateQueries({ queryKey: queryKeys.apiTokens() });
    } catch (failure) {
      setError(serviceErrorText(failure, "Couldn't make the token. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const revoke = async (id: number) => {
    setBusy(true);
    try {
      await serviceClient.delete(`/tokens/${id}`);
      await queryClient.invalidateQueries({ queryKey: queryKeys.apiTokens() });
    } catch (failure) {
      setError(serviceErrorText(failure, "Couldn't revoke the token. Try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="card" aria-labelledby="api-tokens-label">
      <div className="flex items-start gap-3">
        <KeyRound size={18} className="mt-0.5 shrink-0 text-neutral-500" aria-hidden />
        <div className="min-w-0 flex-1">
          <h2 id="api-tokens-label" className="text-sm font-medium">
            API tokens
          </h2>
          <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400">
            For your own scripts and tools. A token never reaches your vault, password or devices.
          </p>
        </div>
        {!open && (
          <button
            type="button"
            onClick={() => {
              setMade(null);
              setOpen(true);
            }}
            className="btn-outline h-11 shrink-0 px-3 text-sm sm:h-9"
          >
            Create token
          </button>
        )}
      </div>

      {open && (
        <form onSubmit={(e) => void create(e)} className="mt-3 space-y-2">
          <input
            value={name}
            onChange={(e) => setName(e.target.value)}
            placeholder="Name, e.g. Home server"
            aria-label="Token name"
            maxLength={60}
            autoFocus
            className="field w-full"
          />
          <fieldset>
            <legend className="text-xs text-neutral-500 dark:text-neutral-400">
              What it may do
            </legend>
            <div className="mt-1 grid grid-cols-2 gap-1">
              {TOKEN_SCOPES.map(({ scope, label }) => (
                <label key={scope} className="flex items-center gap-2 text-sm">
                  <input
                    type="checkbox"
                    checked={scopes.includes(scope)}
                    onChange={() => toggle(scope)}
                  />
                  {label}
                </label>
              ))}
            </div>
          </fieldset>
          {error && (
            <p className="text-xs text-red-600 dark:text-red-400" dir="auto" role="alert">
              {error}
            </p>
          )}
          <div className="flex gap-2 pt-1">
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                setError(null);
              }}
              className="btn-outline h-11 flex-1 text-sm sm:h-9"
            >
              Cancel
            </button>
            <button
              type="submit"
              disabled={busy}
              className="btn-primary h-11 flex-1 text-sm sm:h-9"
            >
              {busy ? 'Creating…' : 'Create'}
            </button>
          </div>
        </form>
      )}

      {made && (
        <ShownOnce
          label="New API token"
          value={made}
          note="Copy this token now: it won't be shown again."
        />
      )}

      {!open && error && (
        <p className="mt-2 text-xs text-red-600 dark:text-red-400" dir="auto" role="alert">
          {error}
        </p>
      )}
      {rows.length > 0 && (
        <ul className="mt-3 divide-y divide-neutral-200 dark:divide-neutral-800">
          {rows.map((token) => (
            <li key={token.id} className="flex items-center gap-3 py-2">
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm" dir="auto">
                  {token.name}
                </p>
                <p className="text-[11px] leading-4 text-neutral-500 dark:text-neutral-400">
                  {token.scopes.join(', ')} · {lastUseText(token.last_used_at)}
                </p>
              </div>
              <button
                type="button"
                disabled={busy}
                aria-label={`Revoke ${token.name}`}
                onClick={() => void revoke(token.id)}
                className="btn-danger-quiet h-11 shrink-0 px-3 text-sm sm:h-8"
              >
                Revoke
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
