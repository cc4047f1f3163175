// The one owner of the session's local storage keys. The session store writes through
// these functions, the service client reads the token here, and whoever must forget
// something when a session ends (the board's stored copies) listens here.

export const TOKEN_KEY = 'user_token';
export const USER_KEY = 'user_info';

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // Storage unavailable (private mode, quota): the session lasts for this page load only.
  }
}

/** The stored token, or null when none (an empty one counts as none). */
export function storedToken(): string | null {
  const token = read(TOKEN_KEY);
  return token ? token : null;
}

/** The stored user record when it is a JSON object; anything else counts as none. */
export function storedUser(): Record<string, unknown> | null {
  const raw = read(USER_KEY);
  if (raw === null) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/** The signed-in user's id, which tags what this device keeps for them. */
export function sessionUserId(): number | null {
  const id = storedUser()?.id;
  return typeof id === 'number' ? id : null;
}

export function storeSession(token: string, user: object): void {
  write(TOKEN_KEY, token);
  write(USER_KEY, JSON.stringify(user));
}

export function storeUser(user: object): void {
  write(USER_KEY, JSON.stringify(user));
}

const clearedListeners = new Set<() => void>();

/** Called whenever a session ends on this device (sign-out, or a 401). */
export function onSessionCleared(listener: () => void): () => void {
  clearedListeners.add(listener);
  return () => clearedListeners.delete(listener);
}

export function clearSession(): void {
  write(TOKEN_KEY, null);
  write(USER_KEY, null);
  for (const listener of clearedListeners) listener();
}

/**
 * Full page navigations the session may start. Kept on an object so tests can watch them
 * without touching jsdom's read-only location.
 */
export const pageNavigation = {
  reloadAt(path: string): void {
    window.location.assign(path);
  },
};

// Several requests may fail with 401 at once; the page should reload only once.
let reloadRequested = false;

/** For tests: forget that a reload was already asked for. */
export function resetSessionEndForTests(): void {
  reloadRequested = false;
}

/**
 * The reaction to a 401: the session is over, so its keys go and the page loads afresh at
 * the sign-in screen (a page load, so every store and cached answer starts empty).
 */
export function endSessionAndReload(): void {
  clearSession();
  if (reloadRequested) return;
  reloadRequested = true;
  pageNavigation.reloadAt('/auth');
}
