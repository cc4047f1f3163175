import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { AuthScreen } from './AuthScreen';
import { useUserStore } from './store';

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderAuth() {
  return render(
    <MemoryRouter initialEntries={['/auth']}>
      <Routes>
        <Route path="/auth" element={<AuthScreen />} />
        <Route path="/app" element={<p>Board body</p>} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

type Answer = { status: number; body: unknown } | 'no response';

/** A service that answers GET /setup from a script of answers (the last one repeats) and
 *  POST /setup with `post`. */
function service(setupAnswers: Answer[], post?: Answer) {
  const calls: { url: string; init?: RequestInit }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn((url: string, init?: RequestInit) => {
      calls.push({ url, init });
      const answer =
        init?.method === 'POST' ? post! : (setupAnswers.shift() ?? setupAnswers.at(-1)!);
      if (setupAnswers.length === 0 && init?.method !== 'POST') setupAnswers.push(answer);
      if (answer === 'no response') return Promise.reject(new TypeError('Failed to fetch'));
      return Promise.resolve(new Response(JSON.stringify(answer.body), { status: answer.status }));
    }),
  );
  return calls;
}

const NEEDED: Answer = { status: 200, body: { needed: true } };
const OVER: Answer = { status: 404, body: { message: 'Quorvia is already set up.' } };

async function fillSetup(password: string, repeat: string) {
  const user = userEvent.setup();
  await user.type(screen.getByPlaceholderText('Email'), ' ada@example.org ');
  await user.type(screen.getByPlaceholderText('Name'), 'Ada');
  await user.type(screen.getByPlaceholderText('Password'), password);
  await user.type(screen.getByPlaceholderText('Password again'), repeat);
  await user.click(screen.getByRole('button', { name: 'Create account' }));
}

beforeEach(() => {
  localStorage.clear();
  useUserStore.setState({ token: null, user: null, isLoaded: false });
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__QUORVIA__;
});

describe('AuthScreen', () => {
  it('asks "Set up Quorvia" while the service has no account, then signs the new account in', async () => {
    const calls = service([NEEDED], {
      status: 200,
      body: { access_token: 'first-token', user: { id: 1, email: 'ada@example.org' } },
    });
    renderAuth();
    expect(await screen.findByRole('heading', { name: 'Set up Quorvia' })).toBeInTheDocument();
    expect(screen.queryByPlaceholderText(/Set-up code/)).toBeNull(); // the service is local

    await fillSetup('correct horse', 'correct horsf');
    expect(screen.getByRole('alert')).toHaveTextContent("The two passwords don't match.");
    expect(calls.filter((c) => c.init?.method === 'POST')).toHaveLength(0);

    await userEvent.setup().type(screen.getByPlaceholderText('Password again'), '{Backspace}e');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Create account' }));
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/app'));
    const sent = calls.find((c) => c.init?.method === 'POST')!;
    expect(sent.url).toMatch(/\/api\/setup$/);
    expect(JSON.parse(sent.init!.body as string)).toEqual({
      email: 'ada@example.org',
      name: 'Ada',
      password: 'correct horse',
    });
    expect(localStorage.getItem('user_token')).toBe('first-token');
  });

  it('shows the ordinary sign-in once the service is set up, also when set-up ends meanwhile', async () => {
    service([OVER]);
    const first = renderAuth();
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Sign in' })).toBeInTheDocument(),
    );
    expect(screen.queryByText('Set up Quorvia')).toBeNull();
    first.unmount();

    vi.unstubAllGlobals();
    service([NEEDED], OVER);
    renderAuth();
    await screen.findByRole('heading', { name: 'Set up Quorvia' });
    await fillSetup('correct horse', 'correct horse');
    await waitFor(() => expect(screen.queryByText('Set up Quorvia')).toBeNull());
  });

  it('in the desktop app waits with the loading placeholder while its service starts', async () => {
    window.__QUORVIA__ = { invoke: vi.fn() };
    service(['no response', 'no response', NEEDED]);
    renderAuth();
    expect(await screen.findByRole('status', { name: 'Loading' })).toBeInTheDocument();
    expect(
      await screen.findByRole('heading', { name: 'Set up Quorvia' }, { timeout: 5000 }),
    ).toBeInTheDocument();
  });
});
