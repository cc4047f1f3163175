// Temporary ids: a task captured here shows under a negative id until the service gives its
// real one. The map is stored while queued records still refer to the temporary id (so it
// survives a reload mid-replay) and is known for the page load alone afterwards.
import type { PendingChange, SyncStorage } from './storage';

export class TempIds {
  private readonly stored = new Map<number, number>();
  private readonly session = new Map<number, number>();
  private loading: Promise<void> | null = null;
  // Counts down from -1 for the whole page load, below any that records from an earlier page
  // load still refer to.
  private next = -1;

  constructor(private readonly storage: SyncStorage) {}

  /** Reads the stored map once. */
  load(): Promise<void> {
    this.loading ??= this.storage.readTempIds().then(
      (pairs) => {
        for (const [temp, real] of pairs) this.stored.set(temp, real);
      },
      () => undefined,
    );
    return this.loading;
  }

  /** The real id for a temporary one, whether still stored or learnt in this page load. */
  resolve(id: number): number {
    return this.stored.get(id) ?? this.session.get(id) ?? id;
  }

  /** Records the service's id; stored only when queued records still refer to the task. */
  async remember(temp: number, real: number, store: boolean): Promise<void> {
    await this.load();
    if (!store) {
      this.session.set(temp, real);
      return;
    }
    this.stored.set(temp, real);
    await this.storage.writeTempIds([...this.stored]);
  }

  /** Keeps stored only the temporary ids that the remaining records still refer to. */
  async prune(remaining: PendingChange[]): Promise<void> {
    const referred = new Set(remaining.map((r) => r.task_id));
    let changed = false;
    for (const [temp, real] of [...this.stored]) {
      if (referred.has(temp)) continue;
      changed = true;
      // Cards still showing the temporary task find the real one for this page load.
      this.session.set(temp, real);
      this.stored.delete(temp);
    }
    if (changed) await this.storage.writeTempIds([...this.stored]);
  }

  take(): number {
    const id = this.next;
    this.next -= 1;
    return id;
  }

  /** Keeps new temporary ids below every one the device still refers to. */
  async reserve(records: PendingChange[]): Promise<void> {
    await this.load();
    let lowest = 0;
    for (const temp of this.stored.keys()) lowest = Math.min(lowest, temp);
    for (const r of records) {
      lowest = Math.min(lowest, r.task_id ?? 0, Number(r.payload.temp_id ?? 0));
    }
    this.next = Math.min(this.next, lowest - 1);
  }
}
