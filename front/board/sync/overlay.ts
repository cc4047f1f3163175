// What the board shows while changes wait in the queue: the last answer read (or the stored
// copy of it) with every queued change laid over it, each by its kind's own effect, so nothing
// the person did disappears from view before it reached the service.
import type { BoardLists } from '../boardData';
import { applyChange } from './kinds';
import { changeOf } from './queue';
import type { PendingChange } from './storage';

export function applyQueued(lists: BoardLists, records: PendingChange[]): BoardLists {
  return records.reduce((shown, r) => applyChange(shown, changeOf(r), r.created_at), lists);
}
