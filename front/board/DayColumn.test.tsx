import { fireEvent, render, screen } from '@testing-library/react';
import type { BoardActions } from './actions';
import { BoardContext, type BoardContextValue } from './context';
import { DayColumn } from './DayColumn';
import { day, task } from './fixtures.test-util';

function renderColumn(d = day('2026-12-14')) {
  const createTask = vi.fn(() => Promise.resolve(true));
  const value: BoardContextValue = {
    actions: { createTask } as unknown as BoardActions,
    calendar: 'gregorian',
    importantSlots: 3,
    requestDelete: vi.fn(),
    moveToTomorrow: vi.fn(),
    openTask: vi.fn(),
    openStuck: vi.fn(),
    estimates: undefined,
  };
  render(
    <BoardContext.Provider value={value}>
      <DayColumn day={d} wide={false} />
    </BoardContext.Provider>,
  );
  return createTask;
}

describe('quick-add field', () => {
  it('creates plain tasks on Enter and stays open; Escape drops the text', () => {
    const createTask = renderColumn();
    fireEvent.click(screen.getByRole('button', { name: 'Add here' }));
    const field = screen.getByPlaceholderText('Task title…');
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: '  Stretch  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(createTask).toHaveBeenCalledWith({
      title: 'Stretch',
      day: '2026-12-14',
      isImportant: false,
      type: 'TASK',
      categoryId: null,
    });
    expect(field).toHaveValue('');
    fireEvent.change(field, { target: { value: 'Never mind' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByPlaceholderText('Task title…')).toBeNull();
    expect(createTask).toHaveBeenCalledTimes(1);
  });

  it('creates what was typed when it loses the focus, then closes; blank text creates nothing', () => {
    const createTask = renderColumn();
    fireEvent.click(screen.getByRole('button', { name: 'Add here' }));
    fireEvent.change(screen.getByPlaceholderText('Task title…'), {
      target: { value: 'Call back' },
    });
    fireEvent.blur(screen.getByPlaceholderText('Task title…'));
    expect(createTask).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Add here' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Add here' }));
    fireEvent.change(screen.getByPlaceholderText('Task title…'), { target: { value: '   ' } });
    fireEvent.blur(screen.getByPlaceholderText('Task title…'));
    expect(createTask).toHaveBeenCalledTimes(1);
  });
});

describe('day column', () => {
  it('shows "Nothing here yet" above the Completed count when only done tasks are left', () => {
    renderColumn(
      day(
        '2026-12-14',
        [task(1, { is_important: true, status: 'DONE' })],
        [task(2, { status: 'DONE' })],
      ),
    );
    expect(screen.getByText('Nothing here yet')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Completed (2)' })).toBeInTheDocument();
    expect(screen.getByText('0/3')).toBeInTheDocument();
  });
});
