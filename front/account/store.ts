import { create } from 'zustand';
import { TOKEN_KEY, USER_KEY } from '../service';

/** The service's user record, kept whole: fields the screens don't read are written back untouched. */
export interface User {
  id?: number;
  name?: string | null;
  mobile?: string | null;
  email?: string | null;
  has_password?: boolean;
  important_slots?: number;
  calendar?: 'gregorian' | 'jalali';
  week_start_day?: number;
  [field: string]: unknown;
}

export interface UserStore {
  token: string | null;
  user: User | null;
  isLoaded: boolean;
  load: () => void;
  login: (token: string, user: User) => void;
  logout: () => void;
  updateUser: (changes: Partial<User>) => void;
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // Storage unavailable (private mode, quota): the session lasts for this page load only.
  }
}

function readUser(): User | null {
  const raw = readStorage(USER_KEY);
  if (raw === null) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    // Anything but an object is as good as no record: the next sign-in writes a fresh one.
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as User)
      : null;
  } catch {
    return null;
  }
}

export const useUserStore = create<UserStore>((set, get) => ({
  token: null,
  user: null,
  isLoaded: false,
  load: () => {
    const token = readStorage(TOKEN_KEY);
    set({ token: token ? token : null, user: readUser(), isLoaded: true });
  },
  login: (token, user) => {
    writeStorage(TOKEN_KEY, token);
    writeStorage(USER_KEY, JSON.stringify(user));
    set({ token: token ? token : null, user });
  },
  logout: () => {
    writeStorage(TOKEN_KEY, null);
    writeStorage(USER_KEY, null);
    set({ token: null, user: null });
  },
  updateUser: (changes) => {
    const current = get().user;
    if (!current) return;
    const user = { ...current, ...changes };
    writeStorage(USER_KEY, JSON.stringify(user));
    set({ user });
  },
}));
