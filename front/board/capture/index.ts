// Capture: the bar that takes a new task in one line, and the panel it floats in on narrow windows.
export { AddPanel } from './AddPanel';
export { CaptureBar } from './CaptureBar';
export { DayWordsChip, useDayWords } from './DayWordsChip';
export { RepeatWordsChip, useRepeatWords, withRepeat } from './RepeatWordsChip';
