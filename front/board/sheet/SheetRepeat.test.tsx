import { QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen } from '@testing-library/react';
import { queryClient } from '../../service';
import type { BoardActions } from '../actions';
import { BoardContext, type BoardContextValue } from '../context';
import { fakeService, task } from '../fixtures.test-util';
import type { RepeatRule } from '../routines';
import type { Task } from '../types';
import { RepeatSection } from './SheetRepeat';

const mondays: RepeatRule = {
  kind: 'WEEKS',
  every: 1,
  weekdays: [1],
  calendar: 'gregorian',
  week_start: 6,
  anchor: '2026-12-07',
};

function renderRepeat(t: Task) {
  const actions = { setRepeat: vi.fn(), skip: vi.fn(), stopRepeating: vi.fn() };
  const value: BoardContextValue = {
    actions: actions as unknown as BoardActions,
    calendar: 'gregorian',
    importantSlots: 3,
    requestDelete: vi.fn(),
    moveToTomorrow: vi.fn(),
    openTask: vi.fn(),
    openStuck: vi.fn(),
    estimates: undefined,
  };
  const onLeft = vi.fn();
  render(
    <QueryClientProvider client={queryClient}>
      <BoardContext.Provider value={value}>
        <RepeatSection task={t} onLeft={onLeft} />
      </BoardContext.Provider>
    </QueryClientProvider>,
  );
  return { actions, onLeft };
}

beforeEach(() => queryClient.clear());
afterEach(() => vi.unstubAllGlobals());

describe('the sheet’s Repeats', () => {
  it('shows the rule in words and how many of the last due days were done', async () => {
    const sent = fakeService(() => ({
      status: 200,
      body: { rule: mondays, done: 9, of: 14, next_day: null },
    }));
    const { actions, onLeft } = renderRepeat(task(1, { routine_id: 4, repeat: mondays }));
    expect(screen.getByTestId('repeat-words')).toHaveTextContent('↻ every Monday');
    expect(await screen.findByText('Done 9 of the last 14')).toBeVisible();
    expect(sent.map((r) => r.path)).toEqual([`/tasks/${task(1).uid}/routine`]);
    fireEvent.click(screen.getByRole('button', { name: 'Skip this time' }));
    expect(actions.skip).toHaveBeenCalledOnce();
    expect(onLeft).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole('button', { name: 'Stop repeating' }));
    expect(actions.stopRepeating).toHaveBeenCalledOnce();
  });

  it('sets a rule from the editor, begun on the task’s day', () => {
    fakeService(() => ({ status: 404 }));
    // 2026-12-14 is a Monday; the rule: every 2 weeks on Tuesday and Thursday.
    const { actions } = renderRepeat(task(1));
    fireEvent.click(screen.getByRole('button', { name: 'Repeat…' }));
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Every how many weeks' }), {
      target: { value: '2' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Monday' }));
    fireEvent.click(screen.getByRole('button', { name: 'Tuesday' }));
    fireEvent.click(screen.getByRole('button', { name: 'Thursday' }));
    expect(screen.getByText('↻ every 2 weeks on Tue, Thu')).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Save repeat' }));
    expect(actions.setRepeat).toHaveBeenCalledWith(task(1), {
      kind: 'WEEKS',
      every: 2,
      weekdays: [2, 4],
      calendar: 'gregorian',
      week_start: 6,
      anchor: '2026-12-15',
    });
  });
});
