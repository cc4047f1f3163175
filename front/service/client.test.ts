import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError, serviceClient, setUnauthorizedHandler } from './client';
import { endSessionAndReload, pageNavigation, resetSessionEndForTests } from './session';
import { serviceErrorText } from './index';

type Sent = { url: string; init: RequestInit };

function answerWith(status: number, body: string) {
  const sent: Sent[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
    sent.push({ url, init });
    return new Response(body === '' ? null : body, { status });
  });
  vi.stubGlobal('fetch', fetchMock);
  return sent;
}

const headersOf = (s: Sent) => s.init.headers as Record<string, string>;

beforeEach(() => {
  localStorage.clear();
  resetSessionEndForTests();
  setUnauthorizedHandler(endSessionAndReload);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('request headers', () => {
  it.each([
    ['GET', () => serviceClient.get('/tasks/inbox'), false],
    ['DELETE', () => serviceClient.delete('/tasks/1'), false],
    ['POST without body', () => serviceClient.post('/tasks/1/complete'), false],
    ['POST with body', () => serviceClient.post('/tasks', { title: 'x' }), true],
    ['PATCH with body', () => serviceClient.patch('/tasks/1', { title: 'y' }), true],
  ])('%s carries Content-Type only with a body', async (_name, call, withBody) => {
    const sent = answerWith(200, '{}');
    await call();
    const headers = headersOf(sent[0]!);
    expect(headers.Accept).toBe('application/json, text/plain, */*');
    expect(headers['Content-Type']).toBe(withBody ? 'application/json' : undefined);
    expect(sent[0]!.init.body).toEqual(withBody ? expect.any(String) : undefined);
  });

  it('sends Authorization only with a non-empty token, read at send time', async () => {
    const sent = answerWith(200, '{}');
    await serviceClient.get('/a');
    localStorage.setItem('user_token', '');
    await serviceClient.get('/b');
    localStorage.setItem('user_token', 'tok-1');
    await serviceClient.get('/c');
    localStorage.removeItem('user_token');
    await serviceClient.get('/d');
    expect(sent.map((s) => headersOf(s).Authorization)).toEqual([
      undefined,
      undefined,
      'Bearer tok-1',
      undefined,
    ]);
  });

  it('percent-encodes query values and skips undefined ones', async () => {
    const sent = answerWith(200, '[]');
    await serviceClient.delete('/push/subscribe', {
      endpoint: 'https://push.example/a b?c=d&e',
      skip: undefined,
      n: 3,
    });
    expect(sent[0]!.url).toMatch(
      /\/api\/push\/subscribe\?endpoint=https%3A%2F%2Fpush\.example%2Fa%20b%3Fc%3Dd%26e&n=3$/,
    );
  });

  it('lets a caller add headers such as an idempotency key', async () => {
    const sent = answerWith(201, '{"id":1}');
    await serviceClient.post('/tasks', { title: 't' }, { headers: { 'Idempotency-Key': 'k1' } });
    expect(headersOf(sent[0]!)['Idempotency-Key']).toBe('k1');
  });
});

describe('answers', () => {
  it('returns the parsed body of a 2xx answer, and undefined for an empty one', async () => {
    answerWith(200, '{"ok":true}');
    await expect(serviceClient.get('/x')).resolves.toEqual({ ok: true });
    answerWith(204, '');
    await expect(serviceClient.delete('/x')).resolves.toBeUndefined();
  });

  it('turns a refusal into a ServiceError with status and body', async () => {
    answerWith(409, '{"message":"Taken"}');
    const error = await serviceClient.post('/x', {}).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject({ status: 409, body: { message: 'Taken' }, noResponse: false });
  });

  it('marks a call that got no answer, and clears nothing', async () => {
    localStorage.setItem('user_token', 'tok');
    vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new TypeError('Failed to fetch')));
    const reload = vi.spyOn(pageNavigation, 'reloadAt').mockImplementation(() => undefined);
    const error = await serviceClient.get('/x').catch((e: unknown) => e);
    expect(error).toMatchObject({ status: null, noResponse: true });
    expect(localStorage.getItem('user_token')).toBe('tok');
    expect(reload).not.toHaveBeenCalled();
  });
});

describe('the 401 rule', () => {
  it('removes both keys, reloads at /auth once, and still hands the failure over', async () => {
    localStorage.setItem('user_token', 'stale');
    localStorage.setItem('user_info', '{"name":"A"}');
    localStorage.setItem('theme', 'dark');
    const reload = vi.spyOn(pageNavigation, 'reloadAt').mockImplementation(() => undefined);
    answerWith(401, '{"message":"Session expired"}');

    const results = await Promise.allSettled([
      serviceClient.get('/tasks/inbox'),
      serviceClient.post('/auth/login-password', { email: 'a@b.c', password: 'p' }),
    ]);

    expect(results.map((r) => r.status)).toEqual(['rejected', 'rejected']);
    expect((results[0] as PromiseRejectedResult).reason).toMatchObject({ status: 401 });
    expect(localStorage.getItem('user_token')).toBeNull();
    expect(localStorage.getItem('user_info')).toBeNull();
    expect(localStorage.getItem('theme')).toBe('dark');
    expect(reload).toHaveBeenCalledTimes(1);
    expect(reload).toHaveBeenCalledWith('/auth');
  });

  it('leaves the session alone on other refusals', async () => {
    localStorage.setItem('user_token', 'tok');
    const reload = vi.spyOn(pageNavigation, 'reloadAt').mockImplementation(() => undefined);
    for (const status of [400, 403, 404, 429, 500]) {
      answerWith(status, '');
      await serviceClient.get('/x').catch(() => undefined);
    }
    expect(localStorage.getItem('user_token')).toBe('tok');
    expect(reload).not.toHaveBeenCalled();
  });
});

describe('serviceErrorText', () => {
  const fallback = 'Something went wrong.';
  it.each<[string, unknown, string]>([
    [
      'the service message',
      new ServiceError(400, { message: 'Title is required' }, false),
      'Title is required',
    ],
    [
      'a Persian message unchanged',
      new ServiceError(400, { message: 'رمز اشتباه است' }, false),
      'رمز اشتباه است',
    ],
    ['a body without message', new ServiceError(500, { error: 'x' }, false), fallback],
    ['a blank message', new ServiceError(400, { message: '  ' }, false), fallback],
    ['a non-text message', new ServiceError(400, { message: 42 }, false), fallback],
    ['a text body', new ServiceError(502, 'Bad gateway', false), fallback],
    ['an array body', new ServiceError(400, [{ message: 'x' }], false), fallback],
    ['no response', new ServiceError(null, null, true), fallback],
    ['a plain Error', new Error('boom'), fallback],
    ['a thrown string', 'boom', fallback],
  ])('%s', (_name, error, expected) => {
    expect(serviceErrorText(error, fallback)).toBe(expected);
  });
});
