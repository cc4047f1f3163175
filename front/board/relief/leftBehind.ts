// Words and plans for the tasks left on earlier days.

/** The quiet line under the week header. */
export function leftBehindLine(count: number): string {
  return count === 1 ? '1 open task from earlier days.' : `${count} open tasks from earlier days.`;
}

/** The toast after a fresh start moved tasks. */
export function movedLine(count: number): string {
  return count === 1 ? 'Moved 1 task.' : `Moved ${count} tasks.`;
}

/** The title offered by "Make it tiny". */
export function tinyTitle(title: string): string {
  return `Just start: ${title}`;
}

/** The stuck badge becomes a way out from this many pushes on. */
export const STUCK_AFTER = 3;
