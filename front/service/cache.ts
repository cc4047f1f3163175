import { QueryClient } from '@tanstack/react-query';

// Reads are retried three times, 1 s, 2 s and 4 s after each failure.
const retryDelay = (failures: number) => 1000 * 2 ** failures;

// Marked pure so that pages which never read the service's data leave the query library out.
export const queryClient = /* @__PURE__ */ new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: 0,
      gcTime: 5 * 60 * 1000,
      retry: 3,
      retryDelay,
      refetchOnWindowFocus: true,
      refetchOnReconnect: true,
      networkMode: 'online',
    },
    mutations: { retry: false, networkMode: 'online' },
  },
});

/** Every cache key lives here, so screens that share data share keys. */
export const queryKeys = {
  week: (start: string) => ['week', start] as const,
  /** Every week at once, as a prefix. */
  weeks: () => ['week'] as const,
  inbox: () => ['inbox'] as const,
  categories: () => ['categories'] as const,
  /** A task's own entries, under its uid. */
  taskHistory: (uid: string) => ['task-history', uid] as const,
  taskReminder: (uid: string) => ['task-reminder', uid] as const,
  /** A routine's rule and "done N of the last M", read from any of its copies. */
  taskRoutine: (uid: string) => ['task-routine', uid] as const,
  sessions: () => ['sessions'] as const,
  apiTokens: () => ['api-tokens'] as const,
  calendarFeeds: () => ['calendar-feeds'] as const,
  aiStatus: () => ['ai-status'] as const,
  leftBehind: () => ['left-behind'] as const,
  estimates: () => ['estimates'] as const,
  vaultStatus: () => ['vault-status'] as const,
  vaultItems: () => ['vault-items'] as const,
};
