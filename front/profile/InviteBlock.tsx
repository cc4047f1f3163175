import { useState } from 'react';
import { UserPlus } from 'lucide-react';
import { apiBase, serviceClient, serviceErrorText } from '../service';
import { ShownOnce } from './ShownOnce';

interface InviteAnswer {
  token: string;
  expires_at: string;
}

/** Where the sign-in page lives: the site the service serves (the desktop app's pages are its
 *  own, which nobody else can open). */
export function inviteLink(token: string, base: string = apiBase()): string {
  const site = base.replace(/\/api\/?$/, '');
  const origin = /^https?:\/\//.test(site) ? site : `${location.origin}${site}`;
  return `${origin}/auth?invite=${encodeURIComponent(token)}`;
}

/** "Invite someone": a one-time sign-up link, shown once, for a week. */
export function InviteBlock() {
  const [link, setLink] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [making, setMaking] = useState(false);

  const make = async () => {
    setError(null);
    setMaking(true);
    try {
      const answer = await serviceClient.post<InviteAnswer>('/auth/invites', {});
      setLink(inviteLink(answer.token));
    } catch (failure) {
      setError(serviceErrorText(failure, "Couldn't make a link. Try again."));
    } finally {
      setMaking(false);
    }
  };

  return (
    <section className="card">
      <div className="flex items-start gap-3">
        <UserPlus size={18} className="mt-0.5 shrink-0 text-neutral-500" aria-hidden />
        <div className="min-w-0 flex-1">
          <h2 className="text-sm font-medium">Someone else on this board service</h2>
          <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400">
            A sign-up link makes one account of their own. It works once, for 7 days.
          </p>
          {link ? (
            <ShownOnce
              label="Invite link"
              value={link}
              note="Shown only now: copy it before you leave this page."
            />
          ) : (
            <button
              type="button"
              disabled={making}
              onClick={() => void make()}
              className="mt-3 h-11 rounded-lg border border-neutral-200 px-4 text-sm font-medium text-neutral-700 disabled:opacity-60 sm:h-9 dark:border-neutral-700 dark:text-neutral-200"
            >
              {making ? 'Making a link…' : 'Invite someone'}
            </button>
          )}
          {error && (
            <p role="alert" className="mt-2 text-xs text-red-600 dark:text-red-400" dir="auto">
              {error}
            </p>
          )}
        </div>
      </div>
    </section>
  );
}
