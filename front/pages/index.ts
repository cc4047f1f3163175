import { lazy } from 'react';

// Each public page is its own script, fetched when that page is shown: a first visit downloads
// only the page it sees. The not-found and offline pages are tiny and stay with the entry.
export const LandingPage = lazy(() =>
  import('./Landing').then((m) => ({ default: m.LandingPage })),
);
export const DownloadPage = lazy(() =>
  import('./Download').then((m) => ({ default: m.DownloadPage })),
);
export const PrivacyPage = lazy(() => import('./Legal').then((m) => ({ default: m.PrivacyPage })));
export const TermsPage = lazy(() => import('./Legal').then((m) => ({ default: m.TermsPage })));
export { NotFoundPage, OfflinePage } from './NotFound';
export { SignedInCallToAction } from './CallToAction';
export { SIGNED_IN_TEMPLATE_ID } from './landingSession';
