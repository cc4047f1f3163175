/** Every page of the export: its route, the file it is stored as, and its document title. */
export interface PageRoute {
  path: string;
  file: string;
  title: string;
  /** Pages behind the sign-in: they ask the browser for the loading placeholder's icon early. */
  signedIn?: boolean;
  /** Pages search engines should not index. */
  noIndex?: boolean;
  /** The source modules the page loads on demand (relative to front/): the stored page asks
   *  for their scripts at once instead of after the entry script has run. */
  screens?: string[];
  /** Pages complete as stored, with nothing on them that needs React to show or to work: they
   *  load only a small script of their own, and the app when a link of theirs is followed. */
  staticPage?: boolean;
}

const APP_TITLE = 'Quorvia — ADHD-friendly todo';
export const NOT_FOUND_TITLE = '404: This page could not be found.';

export const PAGE_ROUTES: PageRoute[] = [
  {
    path: '/',
    file: 'index.html',
    title: APP_TITLE,
    screens: ['pages/Landing.tsx'],
    staticPage: true,
  },
  {
    path: '/auth',
    file: 'auth.html',
    title: APP_TITLE,
    signedIn: true,
    screens: ['account/AuthScreen.tsx'],
  },
  ...(
    [
      ['/app', 'app.html', ['shell/BoardRoute.tsx']],
      ['/app/profile', 'app/profile.html', ['shell/BoardRoute.tsx', 'shell/ProfileRoute.tsx']],
      ['/app/vault', 'app/vault.html', ['shell/VaultRoute.tsx']],
    ] as const
  ).map(([path, file, own]) => ({
    path,
    file,
    title: APP_TITLE,
    signedIn: true,
    // The frame of the profile page comes with the board's script; the vault has its own.
    screens: [own[0], 'shell/SignedInData.tsx', ...own.slice(1)],
  })),
  {
    path: '/dl',
    file: 'dl.html',
    title: 'Download — Quorvia',
    screens: ['pages/Download.tsx'],
    staticPage: true,
  },
  {
    path: '/privacy',
    file: 'privacy.html',
    title: 'Privacy Policy — Quorvia',
    screens: ['pages/Legal.tsx'],
    staticPage: true,
  },
  {
    path: '/terms',
    file: 'terms.html',
    title: 'Terms of Service — Quorvia',
    screens: ['pages/Legal.tsx'],
    staticPage: true,
  },
  { path: '/404', file: '404.html', title: NOT_FOUND_TITLE, noIndex: true },
  { path: '/404', file: '_not-found.html', title: NOT_FOUND_TITLE, noIndex: true },
];

export function titleFor(pathname: string): string {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  if (path === '/offline') return 'Quorvia — Offline';
  return PAGE_ROUTES.find((r) => r.path === path && r.path !== '/404')?.title ?? NOT_FOUND_TITLE;
}
