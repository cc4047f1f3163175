import { lazy, Suspense, useEffect, type ReactNode } from 'react';
import { Route, Routes, useLocation } from 'react-router';
import { endSessionAndReload, setUnauthorizedHandler } from '../service';
import { LoadingPlaceholder } from '../style';
import { RequireSession, SignInScreen } from '../account';
import {
  DownloadPage,
  LandingPage,
  NotFoundPage,
  OfflinePage,
  PrivacyPage,
  TermsPage,
} from '../pages';
import { NativeAppGuards, ServiceWorkerSetup } from './guards';
import { titleFor } from './routes';

// The board's code loads only once a signed-in screen is shown, so the public pages and the
// sign-in screen stay light. Neither is ever rendered while pre-rendering: the session guard
// shows the loading placeholder until the store is loaded in the browser.
const BoardRoute = lazy(() => import('./BoardRoute').then((m) => ({ default: m.BoardRoute })));
const ProfileRoute = lazy(() =>
  import('./ProfileRoute').then((m) => ({ default: m.ProfileRoute })),
);
const SignedInData = lazy(() => import('./SignedInData'));
const VaultRoute = lazy(() => import('./VaultRoute').then((m) => ({ default: m.VaultRoute })));

// Any 401 means the session is over, on every screen.
setUnauthorizedHandler(endSessionAndReload);

function DocumentTitle() {
  const { pathname } = useLocation();
  useEffect(() => {
    document.title = titleFor(pathname);
  }, [pathname]);
  return null;
}

function Guarded({ children }: { children: ReactNode }) {
  return (
    <RequireSession>
      <Suspense fallback={<LoadingPlaceholder />}>
        <SignedInData>{children}</SignedInData>
      </Suspense>
    </RequireSession>
  );
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<LandingPage />} />
      <Route path="/auth" element={<SignInScreen />} />
      <Route
        path="/app"
        element={
          <Guarded>
            <BoardRoute />
          </Guarded>
        }
      />
      <Route
        path="/app/profile"
        element={
          <Guarded>
            <ProfileRoute />
          </Guarded>
        }
      />
      <Route
        path="/app/vault"
        element={
          <Guarded>
            <VaultRoute />
          </Guarded>
        }
      />
      <Route path="/dl" element={<DownloadPage />} />
      <Route path="/privacy" element={<PrivacyPage />} />
      <Route path="/terms" element={<TermsPage />} />
      <Route path="/offline" element={<OfflinePage />} />
      <Route path="*" element={<NotFoundPage />} />
    </Routes>
  );
}

/** The root of every page, under whichever router the page runs with. `ready` renders beside
 *  the routes and mounts only once the page itself has. */
export function App({ ready }: { ready?: ReactNode }) {
  return (
    <>
      <NativeAppGuards />
      <ServiceWorkerSetup />
      <DocumentTitle />
      {/* Each page's script loads on demand; while it does, the pre-rendered markup (or, on a
          move inside the app, the page before) stays on screen. */}
      <Suspense fallback={null}>
        <AppRoutes />
        {ready}
      </Suspense>
    </>
  );
}
