// The board's data layer: the table of change kinds, the one path of a change, the queue of
// changes made while the service is out of reach and its replay, the stored board copies,
// and the sync indicator.
export { ALL_WEEKS, markStale, readLists, runChange, weekKey, writeLists } from './changes';
export type {
  Change,
  ChangeKind,
  ChangeRequest,
  NewTask,
  Payloads,
  RequestBody,
  SheetRequestKind,
} from './kinds';
export { applyChange } from './kinds';
export { applyQueued } from './overlay';
export { syncLayer } from './current';
export { SyncStatus } from './SyncStatus';
