import { act, fireEvent, render, screen } from '@testing-library/react';
import type { BoardActions } from '../actions';
import { CheckButton } from './CheckButton';
import { BoardContext, type BoardContextValue } from '../context';
import { task } from '../fixtures.test-util';

function renderCheck() {
  const complete = vi.fn(() => Promise.resolve(true));
  const value = {
    actions: { complete, uncomplete: vi.fn() } as unknown as BoardActions,
    calendar: 'gregorian',
    importantSlots: 3,
    requestDelete: vi.fn(),
    moveToTomorrow: vi.fn(),
    openTask: vi.fn(),
  } satisfies BoardContextValue;
  const view = render(
    <BoardContext.Provider value={value}>
      <CheckButton task={task(1)} />
    </BoardContext.Provider>,
  );
  return { complete, view };
}

describe('checking a task off', () => {
  afterEach(() => vi.useRealTimers());

  it('sends the completion once, after the burst', () => {
    vi.useFakeTimers();
    const { complete } = renderCheck();
    fireEvent.click(screen.getByRole('button', { name: 'Mark as done' }));
    fireEvent.click(screen.getByRole('button', { name: 'Mark as done' }));
    expect(complete).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(450));
    expect(complete).toHaveBeenCalledTimes(1);
  });

  it('still sends it when the card goes away during the burst', () => {
    vi.useFakeTimers();
    const { complete, view } = renderCheck();
    fireEvent.click(screen.getByRole('button', { name: 'Mark as done' }));
    view.unmount();
    expect(complete).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1000));
    expect(complete).toHaveBeenCalledTimes(1);
  });
});
