import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { UndoToasts, useUndoDelete } from './undo';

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

describe('UndoToasts', () => {
  it('shows nothing without waiting items', () => {
    const { container } = render(<UndoToasts items={[]} onUndo={vi.fn()} onDismiss={vi.fn()} />);
    expect(container).toBeEmptyDOMElement();
  });

  it('lists the oldest first, isolates each title and hands its id to Undo and Dismiss', () => {
    const onUndo = vi.fn();
    const onDismiss = vi.fn();
    render(
      <UndoToasts
        items={[
          { id: 4, title: 'خرید نان' },
          { id: 9, title: 'Water plants' },
        ]}
        onUndo={onUndo}
        onDismiss={onDismiss}
      />,
    );
    const toasts = screen.getAllByRole('status');
    expect(toasts.map((t) => t.textContent)).toEqual([
      'Deleted "خرید نان" Undo',
      'Deleted "Water plants" Undo',
    ]);
    // A right-to-left title must not take the quotes and the English words with it.
    expect(toasts[0]?.querySelector('bdi')?.textContent).toBe('خرید نان');
    fireEvent.click(screen.getAllByRole('button', { name: 'Undo' })[1] as HTMLElement);
    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[0] as HTMLElement);
    expect(onUndo).toHaveBeenCalledWith(9);
    expect(onDismiss).toHaveBeenCalledWith(4);
  });
});
