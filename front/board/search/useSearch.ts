import { useEffect, useState } from 'react';
import { serviceErrorText } from '../../service';
import {
  QUERY_MAX,
  searchService,
  searchTasks,
  storedTasks,
  unreachable,
  type SearchHit,
} from './search';

/** Long enough to let a word be typed, short enough to feel like typing searches. */
export const DEBOUNCE_MS = 200;

export interface SearchState {
  /** The query these hits answer. */
  query: string;
  hits: SearchHit[];
  /** Answered from this device's stored copies: the service could not be reached. */
  offline: boolean;
  error: string | null;
}

const online = () => typeof navigator === 'undefined' || navigator.onLine;

/**
 * Searches as the person types: one request a short pause after the last key, the one before
 * called off. Without the service, the stored copies are searched instead, and that is said.
 */
export function useSearch(text: string): SearchState & { searching: boolean } {
  const query = text.trim().slice(0, QUERY_MAX);
  const [state, setState] = useState<SearchState>({
    query: '',
    hits: [],
    offline: false,
    error: null,
  });

  useEffect(() => {
    if (query === '') return;
    const stale = new AbortController();
    const timer = setTimeout(() => {
      const fromDevice = async () => searchTasks(await storedTasks(), query);
      const run = async (): Promise<SearchState> => {
        if (!online()) return { query, hits: await fromDevice(), offline: true, error: null };
        try {
          return {
            query,
            hits: await searchService(query, stale.signal),
            offline: false,
            error: null,
          };
        } catch (error) {
          if (stale.signal.aborted) throw error;
          if (!unreachable(error)) {
            return {
              query,
              hits: [],
              offline: false,
              error: serviceErrorText(error, 'Search failed.'),
            };
          }
          return { query, hits: await fromDevice(), offline: true, error: null };
        }
      };
      run().then(
        (next) => {
          if (!stale.signal.aborted) setState(next);
        },
        () => undefined,
      );
    }, DEBOUNCE_MS);
    return () => {
      clearTimeout(timer);
      stale.abort();
    };
  }, [query]);

  if (query === '') return { query, hits: [], offline: false, error: null, searching: false };
  return { ...state, searching: state.query !== query };
}
