import { act, renderHook } from '@testing-library/react';
import { useUndoDelete } from './undo';

describe('useUndoDelete', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const item = (id: number) => ({ id, title: `Item ${id}` });

  it('runs each delete out 5 s after its own request, oldest first in the list', () => {
    const deleted: number[] = [];
    const { result } = renderHook(() =>
      useUndoDelete((i: { id: number; title: string }) => deleted.push(i.id)),
    );
    act(() => result.current.requestDelete(item(1)));
    act(() => vi.advanceTimersByTime(1000));
    act(() => result.current.requestDelete(item(2)));
    act(() => vi.advanceTimersByTime(1000));
    act(() => result.current.requestDelete(item(3)));
    expect(result.current.pending.map((i) => i.id)).toEqual([1, 2, 3]);
    expect(result.current.isPending(2)).toBe(true);

    act(() => vi.advanceTimersByTime(2999));
    expect(deleted).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(deleted).toEqual([1]);
    act(() => vi.advanceTimersByTime(1000));
    expect(deleted).toEqual([1, 2]);
    expect(result.current.pending.map((i) => i.id)).toEqual([3]);
    act(() => vi.advanceTimersByTime(1000));
    expect(deleted).toEqual([1, 2, 3]);
    expect(result.current.pending).toEqual([]);
  });

  it('sends nothing on undo, and at once on dismiss', () => {
    const deleted: number[] = [];
    const { result } = renderHook(() =>
      useUndoDelete((i: { id: number; title: string }) => deleted.push(i.id)),
    );
    act(() => {
      result.current.requestDelete(item(1));
      result.current.requestDelete(item(2));
    });
    act(() => result.current.undoDelete(1));
    expect(result.current.isPending(1)).toBe(false);
    act(() => result.current.dismissDelete(2));
    expect(deleted).toEqual([2]);
    act(() => vi.advanceTimersByTime(10_000));
    expect(deleted).toEqual([2]); // neither the undone nor the dismissed one runs again
    expect(result.current.pending).toEqual([]);
  });

  it('still deletes after the screen that asked has gone', () => {
    const deleted: number[] = [];
    const { result, unmount } = renderHook(() =>
      useUndoDelete((i: { id: number; title: string }) => deleted.push(i.id)),
    );
    act(() => result.current.requestDelete(item(7)));
    unmount();
    vi.advanceTimersByTime(5000);
    expect(deleted).toEqual([7]);
  });
});
