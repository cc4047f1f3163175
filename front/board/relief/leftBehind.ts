// Words and plans for the tasks left on earlier days.
import { TITLE_MAX } from '../types';

/** The quiet line under the week header. */
export function leftBehindLine(count: number): string {
  return count === 1 ? '1 open task from earlier days.' : `${count} open tasks from earlier days.`;
}

/** The toast after a fresh start moved tasks. */
export function movedLine(count: number): string {
  return count === 1 ? 'Moved 1 task.' : `Moved ${count} tasks.`;
}

/** The toast after tasks were let go together. */
export function letGoLine(count: number): string {
  return `Let go of ${count} tasks`;
}

/** The pushed badge's hint, on the card and in the fresh start's list alike. */
export function pushedHint(count: number): string {
  return `This task has been pushed to the next day ${count} time${count > 1 ? 's' : ''} — maybe it needs a decision?`;
}

/** The title offered by "Make it tiny". */
export function tinyTitle(title: string): string {
  // A long title must still fit once the words are in front of it.
  return Array.from(`Just start: ${title}`).slice(0, TITLE_MAX).join('');
}

/** The stuck badge becomes a way out from this many pushes on. */
export const STUCK_AFTER = 3;
