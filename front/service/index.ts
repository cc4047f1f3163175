export { ServiceError, serviceClient, serviceErrorText, pageNavigation } from './client';
export type { QueryValues } from './client';
export { queryClient, queryKeys } from './cache';
export { apiBase } from './config';
