export { ServiceError, serviceClient, serviceErrorText, setUnauthorizedHandler } from './client';
export {
  TOKEN_KEY,
  USER_KEY,
  clearSession,
  endSessionAndReload,
  onSessionCleared,
  pageNavigation,
  sessionUserId,
  storedToken,
  storedUser,
  storeSession,
  storeUser,
} from './session';
export type { QueryValues } from './client';
export { queryClient, queryKeys } from './cache';
export { apiBase } from './config';
