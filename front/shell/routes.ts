/** Every page of the export: its route, the file it is stored as, and its document title. */
export interface PageRoute {
  path: string;
  file: string;
  title: string;
  /** Pages behind the sign-in: they ask the browser for the loading placeholder's icon early. */
  signedIn?: boolean;
  /** Pages search engines should not index. */
  noIndex?: boolean;
}

const APP_TITLE = 'Quorvia — ADHD-friendly todo';
export const NOT_FOUND_TITLE = '404: This page could not be found.';

export const PAGE_ROUTES: PageRoute[] = [
  { path: '/', file: 'index.html', title: APP_TITLE },
  { path: '/auth', file: 'auth.html', title: APP_TITLE, signedIn: true },
  { path: '/app', file: 'app.html', title: APP_TITLE, signedIn: true },
  { path: '/app/profile', file: 'app/profile.html', title: APP_TITLE, signedIn: true },
  { path: '/app/vault', file: 'app/vault.html', title: APP_TITLE, signedIn: true },
  { path: '/dl', file: 'dl.html', title: 'Download — Quorvia' },
  { path: '/privacy', file: 'privacy.html', title: 'Privacy Policy — Quorvia' },
  { path: '/terms', file: 'terms.html', title: 'Terms of Service — Quorvia' },
  { path: '/404', file: '404.html', title: NOT_FOUND_TITLE, noIndex: true },
  { path: '/404', file: '_not-found.html', title: NOT_FOUND_TITLE, noIndex: true },
];

export function titleFor(pathname: string): string {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  if (path === '/offline') return 'Quorvia — Offline';
  return PAGE_ROUTES.find((r) => r.path === path && r.path !== '/404')?.title ?? NOT_FOUND_TITLE;
}
