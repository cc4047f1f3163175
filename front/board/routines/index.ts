// Routines: repeating tasks with one open copy. The rule (which days, the next of them, in
// plain words) and what the board does with a routine's copies on its cached lists.
export { allows, beginRule, nextDue, REPEAT_KINDS, ruleWords } from './rule';
export type { RepeatKind, RepeatRule } from './rule';
export {
  isOpenRoutineCopy,
  missedOnToday,
  nextCopy,
  nextCopyDay,
  nextOf,
  sameRoutineOpen,
} from './copies';
