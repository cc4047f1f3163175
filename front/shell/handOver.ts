// A stored page that ships without React holds back the first click on one of the app's links,
// lets React take over the page, and then hands the click on: moving between pages stays
// inside the app, as on every page React started on.

/** The in-app address a click leads to, or null when the browser should follow it itself. */
export function inAppPath(event: MouseEvent): string | null {
  if (event.defaultPrevented || event.button !== 0) return null;
  if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return null;
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!(link instanceof HTMLAnchorElement) || link.hasAttribute('download')) return null;
  if (link.target && link.target !== '_self') return null;
  const url = new URL(link.href);
  // The app's pages have no file extension; files served beside them (installers) do.
  if (url.origin !== location.origin || /\.[^/]*$/.test(url.pathname)) return null;
  return url.pathname + url.search + url.hash;
}

/** The full style sheet, which the stored page only fetched ahead: the pages the app moves on
 *  to need it. Resolves once it applies (or failed: the page keeps its own rules). */
function applyFullStyleSheet(): Promise<void> {
  const ahead = document.querySelector<HTMLLinkElement>('link[rel="prefetch"][as="style"]');
  if (!ahead) return Promise.resolve();
  return new Promise((resolve) => {
    const sheet = document.createElement('link');
    sheet.rel = 'stylesheet';
    sheet.crossOrigin = '';
    sheet.href = ahead.href;
    sheet.onload = sheet.onerror = () => resolve();
    ahead.replaceWith(sheet);
  });
}

/** Until React runs the page, clicks on the app's links load it and then move on inside it.
 *  `beforeTakeOver` runs right before React starts on the markup. */
export function handLinksToApp(beforeTakeOver: () => void): void {
  let heldPath: string | null = null;
  let takingOver = false;

  async function takeOver() {
    let follow: (path: string) => void;
    try {
      const [{ hydrateApp }] = await Promise.all([import('./hydrate'), applyFullStyleSheet()]);
      beforeTakeOver();
      const navigate = await hydrateApp({ storedSession: true });
      follow = (path) => void navigate(path);
    } catch {
      // The app's script could not be fetched: the link becomes a plain page load.
      follow = (path) => location.assign(path);
    }
    document.removeEventListener('click', hold, true);
    if (heldPath !== null) follow(heldPath);
  }

  function hold(event: MouseEvent) {
    const path = inAppPath(event);
    if (path === null) return;
    event.preventDefault();
    // The latest click wins while the app loads.
    heldPath = path;
    if (!takingOver) {
      takingOver = true;
      void takeOver();
    }
  }

  document.addEventListener('click', hold, true);
}
