// Shared pieces below the features: day keys and their texts, window-size hooks, the
// pop-up menu, the dialog frame, the theme switch and the undo toasts.
export {
  addDays,
  calendarChoice,
  dayLabel,
  daysBetween,
  dueText,
  elapsedText,
  fromJalaali,
  isToday,
  jalaaliMonthLength,
  localInputValue,
  minutesUntil,
  momentLabel,
  parseDayKey,
  shiftWeek,
  startOfUtcDay,
  toDayKey,
  todayKey,
  toJalaali,
} from './calendar';
export type { CalendarChoice } from './calendar';
export { useMediaQuery, WIDE, SMALL } from './useMediaQuery';
export { Menu, MenuRow } from './Menu';
export { Dialog, CloseButton } from './Dialog';
export { ThemeToggle, switchTheme } from './ThemeToggle';
export { UNDO_WINDOW_MS, UndoToasts, useUndoDelete } from './undo';
export type { UndoDelete, UndoItem } from './undo';
