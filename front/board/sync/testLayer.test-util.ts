// A fresh data layer for each test, put in place of the app's; a "reload" is a new layer over
// the same storage (nothing in memory survives).
import { IDBFactory } from 'fake-indexeddb';
import { appSyncDeps, replaceSyncLayer } from './current';
import type { Change } from './kinds';
import { SyncLayer, type SyncDeps } from './layer';
import { IdbSyncStorage, type SyncStorage } from './storage';

export function freshLayer(
  storage: SyncStorage = new IdbSyncStorage(new IDBFactory()),
  deps: Partial<SyncDeps> = {},
): SyncLayer {
  const layer = new SyncLayer({ ...appSyncDeps(storage), ...deps });
  replaceSyncLayer(layer);
  return layer;
}

/** A reload: the storage is closed and opened again under a new layer. */
export async function reload(layer: SyncLayer, deps: Partial<SyncDeps> = {}): Promise<SyncLayer> {
  const storage = layer.storage;
  if (storage instanceof IdbSyncStorage) await storage.close();
  return freshLayer(storage, deps);
}

let ops = 0;
/** Queues a change as an unanswered first attempt would. */
export function enqueue(layer: SyncLayer, change: Change): Promise<boolean> {
  return layer.queue.enqueue(change, `op-${++ops}-${Math.random()}`);
}
