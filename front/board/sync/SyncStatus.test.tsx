import { onlineManager } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { fakeService } from '../fixtures.test-util';
import type { SyncLayer } from './layer';
import { enqueue, freshLayer } from './testLayer.test-util';
import { SyncStatus, syncStatusText } from './SyncStatus';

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

describe('refused changes in the pop-up', () => {
  let layer: SyncLayer;
  beforeEach(() => {
    layer = freshLayer();
    localStorage.setItem('user_token', 'token-1');
    localStorage.setItem('user_info', JSON.stringify({ id: 1, name: 'User 1' }));
    onlineManager.setOnline(true);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  it('are listed until dismissed, with a warning dot on the indicator meanwhile', async () => {
    await enqueue(layer, {
      kind: 'update_note',
      task: '5',
      payload: { note: 'x' },
      title: 'Plants',
    });
    fakeService(() => ({ status: 400, body: { message: 'The note is too long.' } }));
    await layer.replay();

    render(<SyncStatus />);
    const button = await screen.findByRole('button', { name: /1 change not saved/ });
    expect(screen.getByTestId('sync-warning')).toBeInTheDocument();
    fireEvent.click(button);
    expect(await screen.findByText('Not saved: Plants — The note is too long.')).toBeVisible();

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    await waitFor(() =>
      expect(screen.queryByText('Not saved: Plants — The note is too long.')).toBeNull(),
    );
    expect(screen.queryByTestId('sync-warning')).toBeNull();
  });
});
