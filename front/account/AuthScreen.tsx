import { useEffect, useState } from 'react';
import { ServiceError, apiBase, serviceClient, storedToken } from '../service';
import { isDesktopHost } from '../platform';
import { LoadingPlaceholder } from '../style';
import { SetupScreen } from './SetupScreen';
import { SignInScreen } from './SignInScreen';

// The desktop app may have just started its own service: it is asked again this often, for
// this long, before the ordinary sign-in shows (whose errors then say what is wrong).
const RETRY_MS = 500;
const WAIT_MS = 30_000;

type Phase = 'signIn' | 'waiting' | 'setup';

/** A service on this computer needs no set-up code: only someone at it can reach it. */
function serviceIsLocal(): boolean {
  try {
    return ['127.0.0.1', 'localhost', '[::1]'].includes(new URL(apiBase()).hostname);
  } catch {
    return false;
  }
}

/** The one-time sign-up link's token, when the page was opened with one. */
function inviteInAddress(): string | undefined {
  if (typeof location === 'undefined') return undefined;
  return new URLSearchParams(location.search).get('invite') ?? undefined;
}

/** The sign-in screen; while the service has no account yet, its first-run set-up; opened from
 *  an invite link, the new account's form. */
export function AuthScreen() {
  // Read after the first paint: the stored page is the sign-in form, whatever the address.
  const [invite, setInvite] = useState<string | undefined>(undefined);
  useEffect(() => setInvite(inviteInAddress()), []);
  // The stored page is the sign-in form; set-up replaces it once the service says so.
  const [phase, setPhase] = useState<Phase>('signIn');

  useEffect(() => {
    if (storedToken()) return; // the sign-in screen sends a signed-in user on to the board
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const giveUpAt = Date.now() + WAIT_MS;
    const ask = async () => {
      try {
        const answer = await serviceClient.get<{ needed?: boolean }>('/setup');
        if (!stopped) setPhase(answer?.needed ? 'setup' : 'signIn');
      } catch (failure) {
        if (stopped) return;
        const starting = failure instanceof ServiceError && failure.noResponse && isDesktopHost();
        if (starting && Date.now() < giveUpAt) {
          setPhase('waiting');
          timer = setTimeout(() => void ask(), RETRY_MS);
        } else {
          setPhase('signIn');
        }
      }
    };
    void ask();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, []);

  if (invite) return <SetupScreen needsCode={false} onOver={() => undefined} invite={invite} />;
  if (phase === 'waiting') return <LoadingPlaceholder />;
  if (phase === 'setup')
    return <SetupScreen needsCode={!serviceIsLocal()} onOver={() => setPhase('signIn')} />;
  return <SignInScreen />;
}
