import { create } from 'zustand';
import { clearSession, storedToken, storedUser, storeSession, storeUser } from '../service';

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

export const useUserStore = create<UserStore>((set, get) => ({
  token: null,
  user: null,
  isLoaded: false,
  load: () => {
    // Anything but an object is as good as no record: the next sign-in writes a fresh one.
    set({ token: storedToken(), user: storedUser() as User | null, isLoaded: true });
  },
  login: (token, user) => {
    storeSession(token, user);
    set({ token: token ? token : null, user });
  },
  logout: () => {
    clearSession();
    set({ token: null, user: null });
  },
  updateUser: (changes) => {
    const current = get().user;
    if (!current) return;
    const user = { ...current, ...changes };
    storeUser(user);
    set({ user });
  },
}));
