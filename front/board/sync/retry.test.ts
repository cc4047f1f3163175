import { ServiceError } from '../../service';
import { RetrySchedule, undecided, type Timers } from './retry';

function fakeTimers() {
  const planned: { run: () => void; ms: number }[] = [];
  const timers: Timers = {
    setTimeout: (run, ms) => planned.push({ run, ms }) - 1,
    clearTimeout: (handle) => {
      planned[handle as number]!.run = () => undefined;
    },
  };
  return { timers, planned };
}

describe('undecided answers', () => {
  it.each<[string, unknown, boolean]>([
    ['no answer', new ServiceError(null, null, true), true],
    ['500', new ServiceError(500, null, false), true],
    ['502', new ServiceError(502, null, false), true],
    ['503', new ServiceError(503, null, false), true],
    ['408', new ServiceError(408, null, false), true],
    ['429', new ServiceError(429, null, false), true],
    ['400', new ServiceError(400, null, false), false],
    ['401', new ServiceError(401, null, false), false],
    ['404', new ServiceError(404, null, false), false],
    ['409', new ServiceError(409, null, false), false],
    ['409 still running, naming a wait', new ServiceError(409, null, false, 'x', 1000), true],
    ['a fault of our own', new TypeError('x'), false],
  ])('%s: %s', (_name, error, expected) => {
    expect(undecided(error)).toBe(expected);
  });
});

describe('RetrySchedule', () => {
  it('waits 1, 2, 4 … s up to a minute, takes a named wait as it is, and starts over after success', () => {
    const { timers, planned } = fakeTimers();
    let runs = 0;
    const schedule = new RetrySchedule(() => runs++, timers);
    const waits = [null, null, 5000, null, null, null, null, null, null].map((asked) =>
      schedule.stopped(asked),
    );
    expect(waits).toEqual([1000, 2000, 5000, 4000, 8000, 16000, 32000, 60000, 60000]);
    // Only the last plan runs: each new one replaces the one before.
    for (const p of planned) p.run();
    expect(runs).toBe(1);
    schedule.succeeded();
    expect(schedule.stopped(null)).toBe(1000);
  });

  it('runs nothing once the queue got through', () => {
    const { timers, planned } = fakeTimers();
    let runs = 0;
    const schedule = new RetrySchedule(() => runs++, timers);
    schedule.stopped(null);
    schedule.succeeded();
    for (const p of planned) p.run();
    expect(runs).toBe(0);
  });
});
