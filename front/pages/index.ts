export { LandingPage, greetingName } from './Landing';
export { DownloadPage } from './Download';
export { PrivacyPage, TermsPage } from './Legal';
export { NotFoundPage, OfflinePage } from './NotFound';
