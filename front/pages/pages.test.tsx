import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { useUserStore } from '../account';
import { greetingName } from './greeting';
import { LandingPage } from './Landing';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname}</output>;
}

const renderLanding = () =>
  render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route path="/" element={<LandingPage />} />
        <Route path="/app" element={<p>Board</p>} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );

beforeEach(() => {
  localStorage.clear();
  useUserStore.setState({ token: null, user: null, isLoaded: false });
});
afterEach(() => {
  delete window.__QUORVIA__;
  vi.unstubAllEnvs();
});

describe('greetingName', () => {
  it.each([
    [{ name: 'Sara', mobile: '0912' }, 'Sara'],
    [{ name: '', mobile: '0912' }, '0912'],
    [{ mobile: '0912' }, '0912'],
    [{ name: '', mobile: '' }, 'there'],
    [null, 'there'],
  ])('%j → %s', (user, expected) => {
    expect(greetingName(user)).toBe(expected);
  });
});

describe('LandingPage', () => {
  it('signed out invites to sign in', () => {
    renderLanding();
    expect(screen.getByRole('link', { name: "Get started — it's free" })).toHaveAttribute(
      'href',
      '/auth',
    );
    expect(screen.queryByText(/^Hi /)).toBeNull();
  });

  it.each([
    [{}, 'Sign in with your email and password.'],
    [{ VITE_GOOGLE_WEB_CLIENT_ID: 'web-id' }, 'Sign in with your Google account — no password.'],
    [
      { VITE_GOOGLE_DESKTOP_CLIENT_ID: 'desk-id' },
      'Sign in with your Google account — no password.',
    ],
  ])('with build settings %j promises only what sign-in offers', (env, line) => {
    for (const [k, v] of Object.entries(env)) vi.stubEnv(k, v);
    renderLanding();
    expect(screen.getByText(line)).toBeInTheDocument();
  });

  it('signed in greets the user and leads to the board', async () => {
    localStorage.setItem('user_token', 'tok');
    localStorage.setItem('user_info', JSON.stringify({ name: 'Sara' }));
    renderLanding();
    const greeting = await screen.findByText(
      (_, el) => el?.tagName === 'P' && el.textContent === 'Hi Sara 👋',
    );
    expect(greeting.querySelector('bdi')).toHaveTextContent('Sara');
    expect(screen.getByRole('link', { name: 'Go check your board' })).toHaveAttribute(
      'href',
      '/app',
    );
  });

  it('inside the desktop host passes straight on to the board', async () => {
    window.__QUORVIA__ = { invoke: vi.fn() };
    renderLanding();
    expect(await screen.findByText('Board')).toBeInTheDocument();
  });
});
