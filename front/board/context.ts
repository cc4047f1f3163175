import { createContext, useContext } from 'react';
import type { BoardActions } from './actions';
import type { CalendarChoice } from '../ui';
import type { Task } from './types';

export interface BoardContextValue {
  actions: BoardActions;
  calendar: CalendarChoice;
  importantSlots: number;
  requestDelete: (task: Task) => void;
  /** Moves a task on to the next day and offers to undo that for a few seconds. */
  moveToTomorrow: (task: Task) => void;
  openTask: (task: Task) => void;
}

export const BoardContext = createContext<BoardContextValue | null>(null);

export function useBoard(): BoardContextValue {
  const value = useContext(BoardContext);
  if (!value) throw new Error('useBoard outside the board screen');
  return value;
}
