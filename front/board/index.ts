// The weekly board: its screen, the shared chrome of the signed-in screens, and the
// calendar helpers other screens use for dates.
export { BoardScreen } from './BoardScreen';
export { AppChrome } from './AppChrome';
export {
  addDays,
  calendarChoice,
  dayLabel,
  dueText,
  elapsedText,
  isToday,
  localInputValue,
  minutesUntil,
  momentLabel,
  shiftWeek,
  startOfUtcDay,
  toDayKey,
  todayKey,
} from './calendar';
export type { CalendarChoice } from './calendar';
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
