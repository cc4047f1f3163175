// The weekly board: its screen, its undo helper and its record types.
export { BoardScreen } from './BoardScreen';
export type { BoardChrome, AddControl } from './BoardScreen';
export { useUndoDelete, UndoToasts } from './undo';
export type { UndoDelete, UndoItem } from './undo';
export type {
  Task,
  TaskStep,
  TaskReminder,
  TaskHistoryEntry,
  WeekBoard,
  BoardDay,
  AiStatus,
  TaskType,
  TaskStatus,
  HistoryAction,
} from './types';
