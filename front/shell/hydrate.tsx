import { startTransition, StrictMode, useEffect } from 'react';
import { hydrateRoot } from 'react-dom/client';
import { BrowserRouter, useNavigate, type NavigateFunction } from 'react-router';
import { useUserStore } from '../account';
import { App } from './App';

/** Reports once the page's own markup has been taken over: it sits in the same boundary as the
 *  routes, so its effect runs only when the page that loads on demand has hydrated too. */
function TakenOver({ onReady }: { onReady: (navigate: NavigateFunction) => void }) {
  const navigate = useNavigate();
  useEffect(() => onReady(navigate), [onReady, navigate]);
  return null;
}

/** React takes over the pre-rendered markup of #root. Resolves with the router's navigate once
 *  the page is live, so a caller that held back a click can hand it on. `storedSession`: the
 *  markup already shows the stored session (a stored page's own script put it there), so the
 *  session store starts from it rather than from the signed-out form of the stored markup. */
export function hydrateApp({ storedSession = false } = {}): Promise<NavigateFunction> {
  return new Promise((resolve) => {
    const container = document.getElementById('root');
    if (!container) return;
    if (storedSession) useUserStore.getState().load();
    // As a transition, taking over yields to the browser every few milliseconds instead of
    // blocking a slow phone for the whole page, so taps and scrolling stay responsive meanwhile.
    startTransition(() => {
      hydrateRoot(
        container,
        <StrictMode>
          <BrowserRouter>
            <App ready={<TakenOver onReady={resolve} />} />
          </BrowserRouter>
        </StrictMode>,
      );
    });
  });
}
