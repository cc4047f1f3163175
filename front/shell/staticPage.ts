// The script of the stored public pages (landing, download, legal). They are complete as
// stored, and nothing on them needs React to show or to follow a link, so they leave React out:
// on a slow phone its start-up alone blocks the page for most of a second. React comes when the
// visitor follows one of the app's links.
// The pages' barrel reaches React; from it this script takes only what runs without React.
// eslint-disable-next-line no-restricted-imports
import { isStoredLandingPage, showStoredSession } from '../pages/landingSession';
// eslint-disable-next-line no-restricted-imports
import { showDownloadFiles } from '../pages/downloadFiles';
import { isDesktopHost, isInstalledApp } from '../platform';
import { handLinksToApp } from './handOver';
import { installNativeAppGuards, setUpServiceWorker } from './nativeApp';

if (isStoredLandingPage() && (isDesktopHost() || isInstalledApp())) {
  // In the desktop host and in an installed app the landing page is only a doorway.
  location.replace('/app');
} else {
  installNativeAppGuards();
  showStoredSession();
  void showDownloadFiles();
  // The markup React starts from and its session store are read from storage in one go.
  handLinksToApp(showStoredSession);
  // The worker's first fetches wait until the page itself is in.
  if (document.readyState === 'complete') setUpServiceWorker();
  else window.addEventListener('load', setUpServiceWorker, { once: true });
}
