import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { SignInScreen } from './SignInScreen';
import { RequireSession } from './RequireSession';
import { useUserStore } from './store';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname}</output>;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/auth" element={<SignInScreen />} />
        <Route
          path="/app"
          element={
            <RequireSession>
              <p>Board body</p>
            </RequireSession>
          }
        />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

/** Stands fetchMock in for fetch, apart from the sign-in methods the screen reads first (no
 *  provider set up), so that the mock sees the sign-in's requests alone. */
function stubFetch(fetchMock: (...args: never[]) => unknown) {
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) =>
    String(url).endsWith('/auth/methods')
      ? Promise.resolve(new Response(JSON.stringify({ password: true, google: false, oidc: null })))
      : (fetchMock as (u: string, i?: RequestInit) => unknown)(url, init),
  );
}

/** A fetch that holds its answer until the test releases it. */
function heldFetch() {
  let release!: (response: Response) => void;
  const fetchMock = vi.fn(
    () =>
      new Promise<Response>((resolve) => {
        release = resolve;
      }),
  );
  stubFetch(fetchMock);
  return {
    fetchMock,
    answer: (status: number, body: unknown) =>
      release(new Response(JSON.stringify(body), { status })),
  };
}

beforeEach(() => {
  localStorage.clear();
  useUserStore.setState({ token: null, user: null, isLoaded: false });
});
afterEach(() => vi.unstubAllGlobals());

async function fillAndSubmit(email: string, password: string) {
  const user = userEvent.setup();
  await user.type(screen.getByPlaceholderText('Email'), email);
  await user.type(screen.getByPlaceholderText('Password'), password);
  await user.click(screen.getByRole('button', { name: 'Sign in' }));
}

describe('SignInScreen', () => {
  it('without Google ids shows the email form open and no Google part', () => {
    renderAt('/auth');
    expect(screen.getByPlaceholderText('Email')).toBeInTheDocument();
    expect(screen.queryByText('Continue with your Google account')).toBeNull();
    expect(screen.queryByText('or')).toBeNull();
  });

  it('sends the trimmed email and the password as typed, shows progress, then opens the board', async () => {
    const { fetchMock, answer } = heldFetch();
    renderAt('/auth');
    await fillAndSubmit('  sara@example.org  ', ' pass word ');

    const button = await screen.findByRole('button', { name: 'Signing in…' });
    expect(button).toBeDisabled();
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/auth\/login-password$/);
    expect(JSON.parse(init.body as string)).toEqual({
      email: 'sara@example.org',
      password: ' pass word ',
    });

    answer(200, { access_token: 'tok-9', user: { name: 'Sara' } });
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/app'));
    expect(localStorage.getItem('user_token')).toBe('tok-9');
    expect(await screen.findByText('Board body')).toBeInTheDocument();
  });

  it.each([
    [
      'the service message',
      400,
      { message: 'Wrong email or password.' },
      'Wrong email or password.',
    ],
    ['the fallback without one', 500, { error: 'x' }, 'Something went wrong. Try again.'],
  ])('on refusal shows %s and keeps the fields', async (_name, status, body, text) => {
    const { answer } = heldFetch();
    renderAt('/auth');
    await fillAndSubmit('sara@example.org', 'secret');
    answer(status, body);
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
    expect(screen.getByPlaceholderText('Email')).toHaveValue('sara@example.org');
    expect(screen.getByPlaceholderText('Password')).toHaveValue('secret');
    expect(screen.getByTestId('where')).toHaveTextContent('/auth');
  });

  it('with no network shows the fallback sentence', async () => {
    vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new TypeError('Failed to fetch')));
    renderAt('/auth');
    await fillAndSubmit('sara@example.org', 'secret');
    expect(await screen.findByRole('alert')).toHaveTextContent('Something went wrong. Try again.');
  });

  it('does not send a form whose email is not an address', async () => {
    const fetchMock = vi.fn();
    stubFetch(fetchMock);
    renderAt('/auth');
    await fillAndSubmit('not-an-email', 'secret');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('with a stored token replaces itself by /app', async () => {
    localStorage.setItem('user_token', 'tok');
    localStorage.setItem('user_info', '{}');
    renderAt('/auth');
    expect(await screen.findByText('Board body')).toBeInTheDocument();
  });

  it('the password field shows and hides its text', async () => {
    renderAt('/auth');
    const user = userEvent.setup();
    const field = screen.getByPlaceholderText('Password');
    expect(field).toHaveAttribute('type', 'password');
    await user.click(screen.getByRole('button', { name: 'Show password' }));
    expect(field).toHaveAttribute('type', 'text');
    expect(screen.getByRole('button', { name: 'Hide password' })).toHaveAttribute('tabindex', '-1');
  });
});

describe('RequireSession', () => {
  it('shows the loading placeholder, then sends a signed-out user to /auth', async () => {
    renderAt('/app');
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/auth'));
    expect(screen.queryByText('Board body')).toBeNull();
  });

  it('shows a signed-in user the screen', async () => {
    localStorage.setItem('user_token', 'tok');
    renderAt('/app');
    expect(await screen.findByText('Board body')).toBeInTheDocument();
  });
});

describe('SignInScreen in the desktop host', () => {
  beforeEach(() => {
    vi.stubEnv('VITE_GOOGLE_DESKTOP_CLIENT_ID', 'desk-id.apps.example');
    vi.stubEnv('VITE_GOOGLE_DESKTOP_CLIENT_SECRET', 'desk-secret');
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    delete window.__QUORVIA__;
  });

  it('runs the host command and exchanges its ID token, showing "Signing in…"', async () => {
    const invoke = vi.fn().mockResolvedValue('google-id-token');
    window.__QUORVIA__ = { invoke };
    const { fetchMock, answer } = heldFetch();
    renderAt('/auth');

    expect(screen.getByText('Continue with your Google account')).toBeInTheDocument();
    expect(
      screen.getByRole('button', { name: 'Sign in with email and password' }),
    ).toBeInTheDocument();
    await userEvent
      .setup()
      .click(await screen.findByRole('button', { name: 'Sign in with Google' }));

    expect(invoke).toHaveBeenCalledWith('google_oauth_login', {
      clientId: 'desk-id.apps.example',
      clientSecret: 'desk-secret',
    });
    expect(await screen.findByText('Signing in…')).toBeInTheDocument();
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/auth\/google$/);
    expect(JSON.parse(init.body as string)).toEqual({ id_token: 'google-id-token' });
    answer(200, { access_token: 'tok', user: {} });
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/app'));
  });

  it.each([
    ['its own text', 'The browser sign-in timed out.', 'The browser sign-in timed out.'],
    [
      'the fallback for a non-text failure',
      { code: 1 },
      'Sign-in was cancelled or failed. Try again.',
    ],
  ])('a failed host command shows %s under the button', async (_name, failure, text) => {
    window.__QUORVIA__ = { invoke: vi.fn().mockRejectedValue(failure) };
    renderAt('/auth');
    await userEvent
      .setup()
      .click(await screen.findByRole('button', { name: 'Sign in with Google' }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign in with Google' })).toBeEnabled();
  });
});

describe('SignInScreen on the web with a Google client id', () => {
  beforeEach(() => vi.stubEnv('VITE_GOOGLE_WEB_CLIENT_ID', 'web-id.apps.example'));
  afterEach(() => {
    vi.unstubAllEnvs();
    delete window.google;
    document.head.querySelectorAll('script[src*="accounts.google.com"]').forEach((s) => s.remove());
  });

  it("waits for Google's script, draws its button, and exchanges the credential it delivers", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { fetchMock, answer } = heldFetch();
      renderAt('/auth');
      expect(
        document.head.querySelector('script[src="https://accounts.google.com/gsi/client"]'),
      ).not.toBeNull();
      // The email form waits behind its button while Google's part is offered.
      expect(screen.queryByPlaceholderText('Email')).toBeNull();
      expect(
        screen.getByRole('button', { name: 'Sign in with email and password' }),
      ).toBeInTheDocument();

      let deliver: (answer: { credential?: string }) => void = () => undefined;
      const initialize = vi.fn((options: { callback: typeof deliver }) => {
        deliver = options.callback;
      });
      const renderButton = vi.fn();
      window.google = { accounts: { id: { initialize, renderButton } } };
      await vi.advanceTimersByTimeAsync(150);

      expect(initialize).toHaveBeenCalledWith(
        expect.objectContaining({ client_id: 'web-id.apps.example', use_fedcm_for_button: false }),
      );
      expect(renderButton).toHaveBeenCalledWith(expect.any(HTMLElement), {
        theme: 'outline',
        size: 'large',
        shape: 'pill',
        width: '320',
        text: 'signin_with',
        logo_alignment: 'center',
      });

      deliver({ credential: 'web-id-token' });
      await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled());
      const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
      expect(url).toMatch(/\/api\/auth\/google$/);
      expect(JSON.parse(init.body as string)).toEqual({ id_token: 'web-id-token' });
      answer(400, { message: 'Invalid Google token' });
      expect(await screen.findByRole('alert')).toHaveTextContent('Invalid Google token');
    } finally {
      vi.useRealTimers();
    }
  });
});
