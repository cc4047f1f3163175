import { syncStatusText } from './SyncStatus';

describe('sync status text', () => {
  const at = new Date(2026, 11, 16, 9, 5).getTime();
  it.each([
    [{ count: 2, offline: true, syncing: false }, null, 'Offline — 2 changes waiting to sync'],
    [{ count: 1, offline: true, syncing: true }, at, 'Offline — 1 change waiting to sync'],
    [
      { count: 0, offline: true, syncing: false },
      at,
      "Offline — changes will sync once you're back online",
    ],
    [{ count: 3, offline: false, syncing: true }, at, 'Syncing your changes…'],
    [{ count: 1, offline: false, syncing: false }, at, '1 change waiting to sync'],
    [{ count: 0, offline: false, syncing: false }, null, 'Synced'],
  ])('%o, last synced %s: %s', (state, syncedAt, text) => {
    expect(syncStatusText(state, syncedAt)).toBe(text);
  });

  it('names the last sync by its local time of day', () => {
    const text = syncStatusText({ count: 0, offline: false, syncing: false }, at);
    expect(text).toBe(
      `Synced — last synced ${new Date(at).toLocaleTimeString([], { timeStyle: 'short' })}`,
    );
    expect(text).toMatch(/9:05|09:05/);
  });
});
