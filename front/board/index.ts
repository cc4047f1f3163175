// The weekly board: its screen and its record types.
export { BoardScreen } from './BoardScreen';
export type { BoardChrome, AddControl } from './BoardScreen';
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
