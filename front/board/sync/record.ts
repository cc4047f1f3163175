// A queued change as it is stored on the device, in this version's shape (the earlier shapes it
// is read from live in earlierQueue.ts).
import type { TaskRef } from '../boardData';
import type { Task } from '../types';
import type { ChangeKind, ChangeRequest, Payloads } from './kinds';

export interface PendingChange {
  id: number;
  client_op_id: string;
  type: ChangeKind;
  /** The task's uid (records kept by an earlier version: the service's id, in decimal). */
  task?: TaskRef;
  payload: Payloads[ChangeKind];
  /**
   * The request as an earlier version first sent it, without an answer: its repeat must match
   * it byte for byte to be recognised under its Idempotency-Key.
   */
  first_request?: ChangeRequest;
  created_at: number;
  user_id: number | null;
  /** An attempt went out without an answer: the service may already have made the change. */
  sent?: boolean;
  /** The task's title when the change was made (older records have none). */
  title?: string;
  /**
   * The task (or tasks) as shown at the click: a change that moves a task into a list whose
   * stored copy never held it (a week's task parked in the inbox) shows it there on every read
   * while it waits. Older records have none.
   */
  shown?: Task;
  shown_tasks?: Task[];
}
