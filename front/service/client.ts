import { apiBase } from './config';
import { storedToken } from './session';

export type QueryValues = Record<string, string | number | boolean | undefined>;

/** A failed call: the status and parsed body when the service answered, or `noResponse`. */
export class ServiceError extends Error {
  readonly status: number | null;
  readonly body: unknown;
  readonly noResponse: boolean;
  /** The wait the service asked for (Retry-After), when it named one. */
  readonly retryAfterMs: number | null;

  constructor(
    status: number | null,
    body: unknown,
    noResponse: boolean,
    message?: string,
    retryAfterMs: number | null = null,
  ) {
    super(message ?? (noResponse ? 'No response from the service' : `Service answered ${status}`));
    this.name = 'ServiceError';
    this.status = status;
    this.body = body;
    this.noResponse = noResponse;
    this.retryAfterMs = retryAfterMs;
  }
}

// What a 401 answer sets off; the shell installs the session's end (keys cleared, page
// reloaded at the sign-in screen). Injected so the client knows nothing of screens.
let unauthorized: () => void = () => undefined;

export function setUnauthorizedHandler(handler: () => void): void {
  unauthorized = handler;
}

function buildUrl(path: string, query?: QueryValues): string {
  let url = apiBase() + path;
  if (query) {
    const parts: string[] = [];
    for (const [key, value] of Object.entries(query)) {
      if (value === undefined) continue;
      parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
    }
    if (parts.length) url += (url.includes('?') ? '&' : '?') + parts.join('&');
  }
  return url;
}

/** Retry-After in seconds or as an HTTP date, in milliseconds from now. */
function retryAfterMs(header: string | null): number | null {
  if (header === null || header.trim() === '') return null;
  const seconds = Number(header);
  if (Number.isFinite(seconds)) return Math.max(0, seconds * 1000);
  const at = Date.parse(header);
  return Number.isNaN(at) ? null : Math.max(0, at - Date.now());
}

function parseBody(text: string): unknown {
  if (text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

async function send<T>(
  method: string,
  path: string,
  options: {
    query?: QueryValues;
    body?: unknown;
    headers?: Record<string, string>;
    signal?: AbortSignal;
  } = {},
): Promise<T> {
  const headers: Record<string, string> = { Accept: 'application/json, text/plain, */*' };
  const hasBody = options.body !== undefined;
  if (hasBody) headers['Content-Type'] = 'application/json';
  // Read at send time: a token stored by a sign-in is used at once, a removed one never again.
  const token = storedToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  Object.assign(headers, options.headers);

  let response: Response;
  try {
    response = await fetch(buildUrl(path, options.query), {
      method,
      headers,
      body: hasBody ? JSON.stringify(options.body) : undefined,
      signal: options.signal,
    });
  } catch (cause) {
    // A request called off by its caller is not a lost connection.
    if (options.signal?.aborted) throw cause;
    throw new ServiceError(null, null, true, cause instanceof Error ? cause.message : undefined);
  }

  let text = '';
  try {
    text = await response.text();
  } catch {
    // A body cut off mid-way is treated as empty; the status still decides.
  }
  const body = parseBody(text);
  if (response.ok) return body as T;
  if (response.status === 401) unauthorized();
  throw new ServiceError(
    response.status,
    body,
    false,
    undefined,
    retryAfterMs(response.headers.get('Retry-After')),
  );
}

/** The one client every screen uses to reach the board service. */
export const serviceClient = {
  get<T>(path: string, query?: QueryValues, init?: { signal?: AbortSignal }): Promise<T> {
    return send<T>('GET', path, { query, signal: init?.signal });
  },
  delete<T>(path: string, query?: QueryValues): Promise<T> {
    return send<T>('DELETE', path, { query });
  },
  post<T>(path: string, body?: unknown, init?: { headers?: Record<string, string> }): Promise<T> {
    return send<T>('POST', path, { body, headers: init?.headers });
  },
  patch<T>(path: string, body?: unknown, init?: { headers?: Record<string, string> }): Promise<T> {
    return send<T>('PATCH', path, { body, headers: init?.headers });
  },
  /** Any method, for requests described as data (the board's changes). */
  request<T>(
    method: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE',
    path: string,
    init: { body?: unknown; headers?: Record<string, string> } = {},
  ): Promise<T> {
    return send<T>(method, path, init);
  },
};

/** The service's own `message` when it sent one, else the screen's fallback sentence. */
export function serviceErrorText(error: unknown, fallback: string): string {
  if (error instanceof ServiceError && !error.noResponse) {
    const body = error.body;
    if (body !== null && typeof body === 'object' && !Array.isArray(body)) {
      const message = (body as { message?: unknown }).message;
      if (typeof message === 'string' && message.trim() !== '') return message;
    }
  }
  return fallback;
}
