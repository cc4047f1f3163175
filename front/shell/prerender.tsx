import { StrictMode } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { prerenderToNodeStream } from 'react-dom/static';
import { StaticRouter } from 'react-router';
import { OfflinePage, SIGNED_IN_TEMPLATE_ID, SignedInCallToAction } from '../pages';
import { App } from './App';

export { PAGE_ROUTES } from './routes';

/** The markup of one route as the browser first paints it, before scripts take over. Waits for
 *  the pages that load on demand, so every page is stored complete. */
export async function renderRoute(path: string): Promise<string> {
  const { prelude } = await prerenderToNodeStream(
    <StrictMode>
      <StaticRouter location={path}>
        <App />
      </StaticRouter>
    </StrictMode>,
  );
  let html = '';
  for await (const chunk of prelude) html += chunk.toString();
  return html;
}

/** The offline page stands alone: no scripts, no shared style sheet. */
export function renderOfflineBody(): string {
  return renderToStaticMarkup(<OfflinePage />);
}

/** Markup a stored page keeps beside its body for its own script: the landing page's signed-in
 *  call to action, as React renders it, with the name left for the script to fill in. */
export function renderPageTemplates(path: string): string {
  if (path !== '/') return '';
  const signedIn = renderToStaticMarkup(
    <StaticRouter location={path}>
      <SignedInCallToAction name="" />
    </StaticRouter>,
  );
  return `<template id="${SIGNED_IN_TEMPLATE_ID}">${signedIn}</template>`;
}
