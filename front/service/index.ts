export {
  ServiceError,
  serviceClient,
  serviceErrorText,
  pageNavigation,
  TOKEN_KEY,
  USER_KEY,
} from './client';
export type { QueryValues } from './client';
export { queryClient, queryKeys } from './cache';
export { apiBase } from './config';
