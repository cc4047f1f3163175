import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { useUserStore } from '../account';
import { LandingPage, greetingName } from './Landing';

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
