import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { renderToStaticMarkup } from 'react-dom/server';
import { MemoryRouter, StaticRouter } from 'react-router';
import { useUserStore } from '../account';
import { SignedInCallToAction } from './CallToAction';
import { LandingPage } from './Landing';
import { SIGNED_IN_TEMPLATE_ID, isStoredLandingPage, showStoredSession } from './landingSession';

/** The call to action as React renders the landing page in the browser for the stored session. */
function callToActionAsReactRendersIt(): string {
  const { container } = render(
    <MemoryRouter>
      <LandingPage />
    </MemoryRouter>,
  );
  const markup = container.querySelector('#call-to-action')!.innerHTML;
  cleanup();
  return markup;
}

/** The stored landing page: rendered signed out, with the signed-in template beside it. */
function storedLandingPage() {
  useUserStore.setState({ token: null, user: null, isLoaded: false });
  const template = renderToStaticMarkup(
    <StaticRouter location="/">
      <SignedInCallToAction name="" />
    </StaticRouter>,
  );
  document.body.innerHTML =
    `<div id="root">${renderToStaticMarkup(
      <StaticRouter location="/">
        <LandingPage />
      </StaticRouter>,
    )}</div>` + `<template id="${SIGNED_IN_TEMPLATE_ID}">${template}</template>`;
  return () => document.getElementById('call-to-action')!.innerHTML;
}

afterEach(() => {
  useUserStore.setState({ token: null, user: null, isLoaded: false });
  localStorage.clear();
  document.body.innerHTML = '';
});

describe('the stored landing page without React', () => {
  it.each([
    [{ name: 'Sara', mobile: '0912' }, 'Sara'],
    [{ name: '', mobile: '0912' }, '0912'],
    [{ name: '<img src=x onerror=alert(1)>' }, '<img src=x onerror=alert(1)>'],
    [null, 'there'],
  ])('signed in as %j shows the markup React renders, greeting %s', (user, greeted) => {
    const callToAction = storedLandingPage();
    localStorage.setItem('user_token', 'tok');
    if (user) localStorage.setItem('user_info', JSON.stringify(user));
    showStoredSession();
    const stored = callToAction();
    const bdi = document.querySelector('#call-to-action bdi')!;
    document.body.innerHTML = '';

    // Identical markup is what lets React take the page over later without redrawing it.
    expect(stored).toBe(callToActionAsReactRendersIt());
    expect(bdi.textContent).toBe(greeted);
    expect(bdi.children).toHaveLength(0);
  });

  it('follows the session stored at each call, back to the signed-out form', () => {
    const callToAction = storedLandingPage();
    const signedOut = callToAction();
    showStoredSession();
    expect(callToAction()).toBe(signedOut);

    localStorage.setItem('user_token', 'tok');
    showStoredSession();
    expect(callToAction()).toContain('Go check your board');

    localStorage.removeItem('user_token');
    showStoredSession();
    expect(callToAction()).toBe(signedOut);
  });

  it('leaves other pages alone', () => {
    document.body.innerHTML = '<div id="root"><main><p>Download</p></main></div>';
    localStorage.setItem('user_token', 'tok');
    expect(isStoredLandingPage()).toBe(false);
    showStoredSession();
    expect(document.body.innerHTML).toBe('<div id="root"><main><p>Download</p></main></div>');
  });
});
