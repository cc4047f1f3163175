import { createContext, useContext } from 'react';
import type { BoardActions } from './actions';
import type { CalendarChoice } from '../ui';
import type { LearnedEstimates } from './relief';
import type { Task } from './types';

export interface BoardContextValue {
  actions: BoardActions;
  calendar: CalendarChoice;
  importantSlots: number;
  requestDelete: (task: Task) => void;
  /** Moves a task on to the next day and offers to undo that for a few seconds. */
  moveToTomorrow: (task: Task) => void;
  /** `at: 'steps'` opens the sheet at its steps. */
  openTask: (task: Task, at?: 'steps') => void;
  /** The way out for a task pushed again and again. */
  openStuck: (task: Task) => void;
  /** Learned from the user's own finished work; undefined or empty shows nothing. */
  estimates: LearnedEstimates | undefined;
}

export const BoardContext = createContext<BoardContextValue | null>(null);

export function useBoard(): BoardContextValue {
  const value = useContext(BoardContext);
  if (!value) throw new Error('useBoard outside the board screen');
  return value;
}
