import { describe, expect, it } from 'vitest';
import { TITLE_MAX, type Task } from '../types';
import {
  captureHint,
  formatMinutes,
  plannedLine,
  plannedMinutes,
  type LearnedEstimates,
} from './estimates';
import { leftBehindLine, movedLine, pushedHint, tinyTitle } from './leftBehind';

const learned: LearnedEstimates = {
  by_type: { CALL: { minutes: 12, samples: 7 }, ERRAND: { minutes: 40, samples: 3 } },
  by_category: { '5': { minutes: 25, samples: 4 } },
  day_capacity: 4,
  usual_day_minutes: 90,
};
const empty: LearnedEstimates = {
  by_type: {},
  by_category: {},
  day_capacity: 3,
  usual_day_minutes: null,
};

function task(fields: Partial<Task>): Task {
  return {
    id: 1,
    uid: '00000000-0000-4000-8000-000000000001',
    title: 't',
    note: null,
    day: '2026-12-14',
    is_important: false,
    type: 'TASK',
    category_id: null,
    category: null,
    estimate_min: null,
    status: 'TODO',
    position: 0,
    migrated_count: 0,
    started_at: null,
    start_count: 0,
    completed_at: null,
    created_at: '2026-12-14T09:00:00.000Z',
    ...fields,
  };
}

describe('learned estimates in words', () => {
  it('formats minutes as hours and minutes', () => {
    expect([5, 60, 130, 600].map(formatMinutes)).toEqual(['5m', '1h', '2h 10m', '10h']);
  });

  it('hints the category before the type, and nothing without history', () => {
    const home = { id: 5, name: 'Home' };
    const other = { id: 6, name: 'Work' };
    expect(captureHint(learned, 'CALL', null)).toBe('Calls usually take you about 12 min.');
    expect(captureHint(learned, 'CALL', home)).toBe('Home tasks usually take you about 25 min.');
    expect(captureHint(learned, 'CALL', other)).toBe('Calls usually take you about 12 min.');
    expect(captureHint(learned, 'TASK', other)).toBeNull();
    expect(captureHint(empty, 'CALL', home)).toBeNull();
    expect(captureHint(undefined, 'CALL', home)).toBeNull();
  });

  it('plans only the estimates the person set, and nudges past a usual day only with three of them', () => {
    const day = [
      task({ estimate_min: 30 }),
      task({ type: 'CALL' }), // learned 12: a guess, not a plan
      task({ type: 'CALL', category_id: 5 }), // learned 25
      task({ type: 'ERRAND', status: 'DONE', estimate_min: 90 }), // done: not planned
      task({}), // nothing known
    ];
    expect(plannedMinutes(day)).toEqual({ minutes: 30, count: 1 });
    expect(plannedLine(day, learned)).toBe('≈ 30m planned');
    // Learned minutes alone plan nothing.
    expect(plannedLine([task({ type: 'CALL' }), task({ type: 'CALL' })], learned)).toBeNull();
    // Past the usual day, but with one or two estimates: no nudge.
    expect(plannedLine([task({ estimate_min: 600 })], learned)).toBe('≈ 10h planned');
    expect(plannedLine([...day, task({ estimate_min: 60 })], learned)).toBe('≈ 1h 30m planned');
    expect(
      plannedLine([...day, task({ estimate_min: 60 }), task({ estimate_min: 15 })], learned),
    ).toBe('≈ 1h 45m planned — more than a usual day. Pick the one that matters most.');
    // No usual day yet: no nudge.
    expect(
      plannedLine(
        [1, 2, 3].map(() => task({ estimate_min: 300 })),
        empty,
      ),
    ).toBe('≈ 15h planned');
  });

  it('counts tasks in the board’s words', () => {
    expect([1, 4].map(leftBehindLine)).toEqual([
      '1 open task from earlier days.',
      '4 open tasks from earlier days.',
    ]);
    expect([1, 2].map(movedLine)).toEqual(['Moved 1 task.', 'Moved 2 tasks.']);
    expect([1, 2].map(pushedHint)).toEqual([
      'This task has been pushed to the next day 1 time — maybe it needs a decision?',
      'This task has been pushed to the next day 2 times — maybe it needs a decision?',
    ]);
  });

  it('offers a tiny title that still fits the title bound', () => {
    expect(tinyTitle('call the bank')).toBe('Just start: call the bank');
    const long = tinyTitle('😀'.repeat(TITLE_MAX));
    expect(Array.from(long)).toHaveLength(TITLE_MAX);
    expect(long.startsWith('Just start: 😀')).toBe(true);
  });
});
