// Where the board's data layer keeps what must outlive the page: the queued changes, the
// refused ones and the stored board copies. One interface, two homes: IndexedDB in the app,
// memory in tests (a "reload" is a new layer over the same one).
import { openDB, type DBSchema, type IDBPDatabase, type IDBPTransaction } from 'idb';
import { fromEarlierQueue, LEGACY_TEMP_IDS, type EarlierRecord } from './earlierQueue';
import type { PendingChange } from './record';

export type { PendingChange } from './record';

/** A queued change the service refused: dropped from the queue, kept until dismissed. */
export interface RefusedRecord {
  id: number;
  user_id: number | null;
  title: string;
  message: string;
  at: number;
}

export interface BoardCopy {
  user_id: number | null;
  answer: unknown;
}

export type NewRecord<T> = Omit<T, 'id'>;

export interface SyncStorage {
  /** Every user's queued changes, in the order they were queued. */
  records(): Promise<PendingChange[]>;
  /** Adds a change at the end of the queue; false when it could not be stored. */
  addRecord(record: NewRecord<PendingChange>): Promise<boolean>;
  putRecord(record: PendingChange): Promise<void>;
  deleteRecord(id: number): Promise<void>;
  refused(): Promise<RefusedRecord[]>;
  addRefused(record: NewRecord<RefusedRecord>): Promise<void>;
  deleteRefused(id: number): Promise<void>;
  readCopy(name: string): Promise<BoardCopy | undefined>;
  writeCopy(name: string, copy: BoardCopy): Promise<void>;
  /** Every stored copy (offline search reads them all). */
  allCopies(): Promise<BoardCopy[]>;
  clearCopies(): Promise<void>;
}

export class MemorySyncStorage implements SyncStorage {
  private queue: PendingChange[] = [];
  private refusedList: RefusedRecord[] = [];
  private copies = new Map<string, BoardCopy>();
  private lastId = 0;
  /** When true, every write fails as a full or broken database would. */
  broken = false;

  private check(): void {
    if (this.broken) throw new Error('storage unavailable');
  }

  // Copies, so that no caller can change a stored record in place.
  private static copy<T>(value: T): T {
    return structuredClone(value);
  }

  records(): Promise<PendingChange[]> {
    return Promise.resolve(MemorySyncStorage.copy(this.queue));
  }

  addRecord(record: NewRecord<PendingChange>): Promise<boolean> {
    if (this.broken) return Promise.resolve(false);
    this.queue.push({ ...MemorySyncStorage.copy(record), id: ++this.lastId });
    return Promise.resolve(true);
  }

  putRecord(record: PendingChange): Promise<void> {
    this.check();
    this.queue = this.queue.map((r) => (r.id === record.id ? MemorySyncStorage.copy(record) : r));
    return Promise.resolve();
  }

  deleteRecord(id: number): Promise<void> {
    this.check();
    this.queue = this.queue.filter((r) => r.id !== id);
    return Promise.resolve();
  }

  refused(): Promise<RefusedRecord[]> {
    return Promise.resolve(MemorySyncStorage.copy(this.refusedList));
  }

  addRefused(record: NewRecord<RefusedRecord>): Promise<void> {
    this.check();
    this.refusedList.push({ ...record, id: ++this.lastId });
    return Promise.resolve();
  }

  deleteRefused(id: number): Promise<void> {
    this.refusedList = this.refusedList.filter((r) => r.id !== id);
    return Promise.resolve();
  }

  readCopy(name: string): Promise<BoardCopy | undefined> {
    const copy = this.copies.get(name);
    return Promise.resolve(copy && MemorySyncStorage.copy(copy));
  }

  writeCopy(name: string, copy: BoardCopy): Promise<void> {
    this.copies.set(name, MemorySyncStorage.copy(copy));
    return Promise.resolve();
  }

  allCopies(): Promise<BoardCopy[]> {
    return Promise.resolve(MemorySyncStorage.copy([...this.copies.values()]));
  }

  clearCopies(): Promise<void> {
    this.copies.clear();
    return Promise.resolve();
  }
}

export const DB_NAME = 'quorvia-offline';

interface OfflineSchema extends DBSchema {
  board_cache: { key: string; value: BoardCopy };
  pending_mutations: { key: number; value: PendingChange };
  refused_changes: { key: number; value: RefusedRecord };
}

type Db = IDBPDatabase<OfflineSchema>;

/**
 * The app's storage. A database that cannot be opened leaves the board without copies and
 * without a queue (every change then needs an answer), never without a board.
 */
export class IdbSyncStorage implements SyncStorage {
  private opening: Promise<Db | null> | null = null;

  /** Without a factory, the page's own, looked up at the first use (none while pre-rendering). */
  constructor(private readonly given?: IDBFactory) {}

  private get factory(): IDBFactory {
    return this.given ?? globalThis.indexedDB;
  }

  private db(): Promise<Db | null> {
    // idb opens through the global factory; tests hand in a fresh one.
    this.opening ??= (() => {
      // Swapped only when another factory was handed in (the page's own is read-only).
      const saved = globalThis.indexedDB;
      if (this.factory !== saved) globalThis.indexedDB = this.factory;
      try {
        return openDB<OfflineSchema>(DB_NAME, 3, {
          upgrade(database, oldVersion, _newVersion, transaction) {
            if (oldVersion < 1) {
              database.createObjectStore('board_cache');
              database.createObjectStore('pending_mutations', {
                keyPath: 'id',
                autoIncrement: true,
              });
            }
            if (oldVersion < 2) {
              database.createObjectStore('refused_changes', { keyPath: 'id', autoIncrement: true });
            }
            // Records queued before tasks had uids still replay (see earlierQueue.ts).
            if (oldVersion >= 1 && oldVersion < 3) {
              void upgradeQueue(transaction).catch(() => undefined);
            }
          },
        }).catch(() => null);
      } finally {
        if (this.factory !== saved) globalThis.indexedDB = saved;
      }
    })();
    return this.opening;
  }

  /** Closes the connection (a reload in tests). */
  async close(): Promise<void> {
    (await this.opening)?.close();
    this.opening = null;
  }

  async records(): Promise<PendingChange[]> {
    const open = await this.db();
    return (await open?.getAll('pending_mutations').catch(() => [])) ?? [];
  }

  async addRecord(record: NewRecord<PendingChange>): Promise<boolean> {
    const open = await this.db();
    if (!open) return false;
    try {
      await open.add('pending_mutations', record as PendingChange);
      return true;
    } catch {
      return false;
    }
  }

  async putRecord(record: PendingChange): Promise<void> {
    const open = await this.db();
    await open?.put('pending_mutations', record).catch(() => undefined);
  }

  async deleteRecord(id: number): Promise<void> {
    const open = await this.db();
    if (!open) return;
    // Relaxed: should the deletion be lost in a crash, the replay repeats the change under
    // the same Idempotency-Key, which the service answers without acting twice.
    const done = open.transaction('pending_mutations', 'readwrite', { durability: 'relaxed' });
    await Promise.all([done.store.delete(id), done.done]);
  }

  async refused(): Promise<RefusedRecord[]> {
    const open = await this.db();
    return (await open?.getAll('refused_changes').catch(() => [])) ?? [];
  }

  async addRefused(record: NewRecord<RefusedRecord>): Promise<void> {
    const open = await this.db();
    await open?.add('refused_changes', record as RefusedRecord).catch(() => undefined);
  }

  async deleteRefused(id: number): Promise<void> {
    const open = await this.db();
    await open?.delete('refused_changes', id).catch(() => undefined);
  }

  async readCopy(name: string): Promise<BoardCopy | undefined> {
    const open = await this.db();
    return open?.get('board_cache', name).catch(() => undefined);
  }

  async writeCopy(name: string, copy: BoardCopy): Promise<void> {
    const open = await this.db();
    await open?.put('board_cache', copy, name).catch(() => undefined);
  }

  async allCopies(): Promise<BoardCopy[]> {
    const open = await this.db();
    return (await open?.getAll('board_cache').catch(() => [])) ?? [];
  }

  async clearCopies(): Promise<void> {
    const open = await this.db();
    if (!open) return;
    await open.clear('board_cache').catch(() => undefined);
  }
}

/** Rewrites the queue an earlier version kept, within the upgrade's own transaction. */
async function upgradeQueue(
  tx: IDBPTransaction<
    OfflineSchema,
    ('board_cache' | 'pending_mutations' | 'refused_changes')[],
    'versionchange'
  >,
): Promise<void> {
  const queue = tx.objectStore('pending_mutations');
  const copies = tx.objectStore('board_cache');
  const earlier = (await queue.getAll()) as unknown as EarlierRecord[];
  const map = (await copies.get(LEGACY_TEMP_IDS))?.answer;
  let rewritten: ReturnType<typeof fromEarlierQueue>;
  try {
    rewritten = fromEarlierQueue(earlier, Array.isArray(map) ? map : []);
  } catch {
    // Records of a shape nobody wrote: the database still opens, with the queue as it was.
    return;
  }
  const { records, dropped } = rewritten;
  for (const id of dropped) await queue.delete(id);
  for (const record of records) await queue.put(record);
  await copies.delete(LEGACY_TEMP_IDS);
}
