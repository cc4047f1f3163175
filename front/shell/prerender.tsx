import { StrictMode } from 'react';
import { renderToStaticMarkup, renderToString } from 'react-dom/server';
import { StaticRouter } from 'react-router';
import { OfflinePage } from '../pages';
import { App } from './App';

export { PAGE_ROUTES } from './routes';

/** The markup of one route as the browser first paints it, before scripts take over. */
export function renderRoute(path: string): string {
  return renderToString(
    <StrictMode>
      <StaticRouter location={path}>
        <App />
      </StaticRouter>
    </StrictMode>,
  );
}

/** The offline page stands alone: no scripts, no shared style sheet. */
export function renderOfflineBody(): string {
  return renderToStaticMarkup(<OfflinePage />);
}
