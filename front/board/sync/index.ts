// The board's data layer: the one path of a change, the queue of changes made while the
// service is out of reach and its replay, the stored board copies, and the sync indicator.
export {
  ALL_WEEKS,
  applyToShown,
  markStale,
  readLists,
  restoreSnapshot,
  runChange,
  takeSnapshot,
  weekKey,
  writeLists,
} from './changes';
export {
  deletedBeforeCreated,
  deleteTemporaryTask,
  lowestTemporaryId,
  pendingChanges,
  prepareOffline,
  readBoardCopy,
  replayQueue,
  resolveTaskId,
  storeBoardCopy,
} from './offline';
export type { PendingChange } from './offline';
export { sendChange } from './requests';
export type { ChangeRequest, DirectKind, Payload, QueuedKind } from './requests';
export { SyncStatus } from './SyncStatus';
