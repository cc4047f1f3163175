// Help when things go wrong, without shame: a fresh start for tasks left behind, a way out
// for a stuck task, and estimates learned from the user's own finished work.
export { FreshStartLine } from './FreshStart';
export type { FreshStartMode } from './FreshStart';
export { StuckSheet } from './StuckSheet';
export {
  captureHint,
  formatMinutes,
  learnedMinutes,
  plannedLine,
  type LearnedEstimates,
} from './estimates';
export { letGoLine, movedLine, pushedHint, STUCK_AFTER, tinyTitle } from './leftBehind';
export { useEstimates, useLeftBehind } from './queries';
