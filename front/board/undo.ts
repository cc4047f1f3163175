import { useCallback } from 'react';
import { useUndoDelete } from '../ui';
import type { BoardActions } from './actions';
import { taskDayKey, type Task } from './types';

interface Moved {
  id: string;
  title: string;
  text: string;
  task: Task;
  from: string;
}

const nothing = () => undefined;

/**
 * "Move to tomorrow" with a few seconds to take it back. The move is made at once; the
 * toast shows once the service made it (a queued move changes nothing on screen yet), and
 * its Undo sends the task back to the day it left, as a change of its own.
 */
export function useUndoMove(actions: BoardActions) {
  // The same timed window as a delete; nothing runs when it ends.
  const { pending, requestDelete: open, undoDelete: close } = useUndoDelete<Moved>(nothing);
  const moveToTomorrow = useCallback(
    (task: Task) => {
      const from = taskDayKey(task);
      if (from === null) return;
      void actions.moveToTomorrow(task, (moved) => {
        const id = `moved-${moved.id}`;
        // A second move of the same task starts its window again; Undo goes back one move.
        close(id);
        open({ id, title: moved.title, text: 'Moved to tomorrow', task: moved, from });
      });
    },
    [actions, open, close],
  );
  const undoMove = useCallback(
    (id: string) => {
      const item = pending.find((m) => m.id === id);
      close(id);
      if (item) void actions.moveBack(item.task, item.from);
    },
    [actions, pending, close],
  );
  return { pending, moveToTomorrow, undoMove, dismiss: close };
}
