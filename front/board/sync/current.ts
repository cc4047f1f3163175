// The app's one data layer, over IndexedDB and the service client. Tests put their own in place.
import { onlineManager } from '@tanstack/react-query';
import {
  onSessionCleared,
  queryClient,
  queryKeys,
  serviceClient,
  sessionUserId,
} from '../../service';
import type { ChangeRequest } from './kinds';
import { SyncLayer, type SyncDeps } from './layer';
import { IdbSyncStorage, type SyncStorage } from './storage';

export const LAST_SYNCED_KEY = 'quorvia_last_synced_at';

/**
 * Sends one request; a queueable change carries its operation id as Idempotency-Key, so a
 * repeat after a lost answer has the effect of the first attempt only.
 */
export function sendRequest(request: ChangeRequest, idempotencyKey?: string): Promise<unknown> {
  return serviceClient.request(request.method, request.path, {
    body: request.body,
    headers: idempotencyKey ? { 'Idempotency-Key': idempotencyKey } : undefined,
  });
}

/** Resolves once the system reports a connection again (at once when it does now). */
function connectionBack(): Promise<void> {
  if (onlineManager.isOnline()) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = onlineManager.subscribe((online) => {
      if (!online) return;
      stop();
      resolve();
    });
  });
}

/** What the app's layer is made of; tests swap any part. */
export function appSyncDeps(storage: SyncStorage = new IdbSyncStorage()): SyncDeps {
  return {
    storage,
    transport: sendRequest,
    user: sessionUserId,
    now: () => Date.now(),
    online: () => navigator.onLine && onlineManager.isOnline(),
    connected: connectionBack,
    onReplayed: () => {
      void queryClient.invalidateQueries({ queryKey: queryKeys.weeks() });
      void queryClient.invalidateQueries({ queryKey: queryKeys.inbox() });
      void queryClient.invalidateQueries({ queryKey: queryKeys.leftBehind() });
    },
    onSynced: () => {
      try {
        localStorage.setItem(LAST_SYNCED_KEY, String(Date.now()));
      } catch {
        // Without storage the indicator just reads "Synced".
      }
    },
  };
}

let current: SyncLayer | null = null;
const listeners = new Set<() => void>();

export function syncLayer(): SyncLayer {
  current ??= new SyncLayer(appSyncDeps());
  return current;
}

/** Puts another layer in place (tests); the one before plans no more retries. */
export function replaceSyncLayer(layer: SyncLayer): void {
  current?.stop();
  current = layer;
  for (const listener of listeners) listener();
}

/** Heard when another layer is put in place (the sync indicator listens to the new queue). */
export function onSyncLayerReplaced(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

onSessionCleared(() => void syncLayer().clearCopies());
