// The task records the board keeps, as the board service sends them.
import type { Category } from '../account';
import type { RepeatRule } from './routines';

// The service's lists (server/domain/tasks.hpp), compared with these by a test.
export const TASK_TYPE_VALUES = [
  'TASK',
  'APPOINTMENT',
  'SHOPPING',
  'CALL',
  'ERRAND',
  'FINANCE',
] as const;
export type TaskType = (typeof TASK_TYPE_VALUES)[number];
/** Bounds the service holds, in characters (code points). */
export const TITLE_MAX = 500;
export const CUE_MAX = 120;

export const TASK_STATUSES = ['TODO', 'INBOX', 'DONE'] as const;
export type TaskStatus = (typeof TASK_STATUSES)[number];
export const HISTORY_ACTIONS = [
  'CREATED',
  'RENAMED',
  'MOVED',
  'MIGRATED',
  'MARKED_IMPORTANT',
  'UNMARKED_IMPORTANT',
  'NOTE_UPDATED',
  'COMPLETED',
  'REOPENED',
  'AI_BREAKDOWN',
  'RESCUED',
  'CUE_SET',
] as const;
export type HistoryAction = (typeof HISTORY_ACTIONS)[number];

export interface TaskStep {
  id: number;
  title: string;
  done: boolean;
}

export interface TaskReminder {
  remind_at: string;
  repeat: string;
}

export interface Task {
  /** The service's id; 0 while the task exists only on this device. */
  id: number;
  /** The task's identity from the moment it is captured: made on the device, kept by the service. */
  uid: string;
  title: string;
  note: string | null;
  day: string | null;
  is_important: boolean;
  // Unknown values are shown as TASK, so the field stays open to any text.
  type: TaskType | (string & {});
  category_id: number | null;
  category: Category | null;
  estimate_min: number | null;
  /** "When X, I'll start": the plan that makes starting easier. */
  cue?: string | null;
  status: TaskStatus | (string & {});
  position: number;
  migrated_count: number;
  /**
   * Pushes since the task was last rescued: what the stuck prompt counts. Copies cached before
   * the service sent it count every push.
   */
  pushes_since_rescue?: number;
  started_at: string | null;
  start_count: number;
  completed_at: string | null;
  created_at: string;
  steps?: TaskStep[];
  reminder?: TaskReminder | null;
  /** The routine this task is a copy of (null for an ordinary task). */
  routine_id?: number | null;
  /** The routine's current rule, on every copy of it; null once it stopped repeating. */
  repeat?: RepeatRule | null;
  /**
   * Only on this device, on a copy made here: names its routine (by the uid of the copy the
   * chain began with) until the service's copy, with its routine_id, is read.
   */
  routine_key?: string;
}

export interface TaskHistoryEntry {
  id: number;
  action: HistoryAction | (string & {});
  details: string | null;
  created_at: string;
}

export interface BoardDay {
  date: string;
  important: Task[];
  regular: Task[];
}

export interface WeekBoard {
  week_start: string;
  days: BoardDay[];
}

export interface AiStatus {
  configured: boolean;
}

export type Group = 'important' | 'regular';

export const HISTORY_LABELS: Record<HistoryAction, string> = {
  CREATED: 'Created',
  RENAMED: 'Renamed',
  MOVED: 'Moved',
  MIGRATED: 'Migrated',
  MARKED_IMPORTANT: 'Marked important',
  UNMARKED_IMPORTANT: 'Unmarked important',
  NOTE_UPDATED: 'Note updated',
  COMPLETED: 'Completed',
  REOPENED: 'Reopened',
  AI_BREAKDOWN: 'Broken down with AI',
  RESCUED: 'Rescued',
  CUE_SET: 'Start cue set',
};

export function historyLabel(action: string): string {
  return (HISTORY_LABELS as Record<string, string>)[action] ?? action;
}

export function isDone(task: Pick<Task, 'status'>): boolean {
  return task.status === 'DONE';
}

/** The day key part of a task's day: the service may append a time. */
export function taskDayKey(task: Pick<Task, 'day'>): string | null {
  return task.day ? task.day.slice(0, 10) : null;
}
