import { useCallback, useMemo, useRef } from 'react';
import { useUndoDelete } from '../ui';
import type { BoardActions } from './actions';
import { letGoLine, movedLine } from './relief';
import { taskDayKey, type Task } from './types';

interface Moved {
  id: string;
  title: string;
  lead: string;
  tail: string;
  task: Task;
  /** The task as it was before the move. */
  before: Task;
}

const nothing = () => undefined;

/**
 * "Move to tomorrow" with a few seconds to take it back. The move is made at once; the
 * toast shows once the service made it (a queued move changes nothing on screen yet), and
 * its Undo takes the move back on the service, as a change of its own.
 */
export function useUndoMove(actions: BoardActions) {
  // The same timed window as a delete; nothing runs when it ends.
  const { pending, requestDelete: open, undoDelete: close } = useUndoDelete<Moved>(nothing);
  const moveToTomorrow = useCallback(
    (task: Task) => {
      if (taskDayKey(task) === null) return;
      void actions.moveToTomorrow(task, (moved) => {
        const id = `moved-${moved.id}`;
        // A second move of the same task starts its window again; Undo goes back one move.
        close(id);
        open({
          id,
          title: moved.title,
          lead: 'Moved ',
          tail: ' to tomorrow',
          task: moved,
          before: task,
        });
      });
    },
    [actions, open, close],
  );
  const undoMove = useCallback(
    (id: string) => {
      const item = pending.find((m) => m.id === id);
      close(id);
      if (item) void actions.undoMove(item.task, item.before);
    },
    [actions, pending, close],
  );
  return { pending, moveToTomorrow, undoMove, dismiss: close };
}

interface FreshMoved {
  id: string;
  title: string;
  text?: string;
  lead?: string;
  tail?: string;
  back: { task: Task; from: string }[];
}

/**
 * A fresh start, or a stuck task parked in the inbox, with a few seconds to take it back: the
 * toast shows once the service moved the tasks, and its Undo puts each back on the day it left,
 * as changes of their own.
 */
export function useUndoFreshStart(actions: BoardActions) {
  const { pending, requestDelete: open, undoDelete: close } = useUndoDelete<FreshMoved>(nothing);
  const count = useRef(0);
  const freshStart = useCallback(
    (tasks: Task[], mode: 'inbox' | 'spread') => {
      const from = new Map(tasks.map((t) => [t.id, taskDayKey(t)]));
      void actions.freshStart(tasks, mode, (moved) => {
        count.current += 1;
        const back = moved.flatMap((task) => {
          const day = from.get(task.id);
          return day ? [{ task, from: day }] : [];
        });
        open({ id: `fresh-${count.current}`, title: '', text: movedLine(moved.length), back });
      });
    },
    [actions, open],
  );
  const park = useCallback(
    (task: Task) => {
      const from = taskDayKey(task);
      void actions.rescue(task, { choice: 'parked' }, (parked) => {
        count.current += 1;
        open({
          id: `fresh-${count.current}`,
          title: parked.title,
          lead: 'Parked ',
          tail: ' in the inbox',
          back: from ? [{ task: parked, from }] : [],
        });
      });
    },
    [actions, open],
  );
  const undo = useCallback(
    (id: string) => {
      const item = pending.find((m) => m.id === id);
      close(id);
      for (const { task, from } of item?.back ?? []) void actions.moveBack(task, from);
    },
    [actions, pending, close],
  );
  const owns = (id: string) => id.startsWith('fresh-');
  return { pending, freshStart, park, undo, dismiss: close, owns };
}

interface LetGo {
  id: string;
  title: string;
  text?: string;
  lead: string;
  tasks: Task[];
}

/**
 * Tasks let go together wait behind one toast, not one each: a pile let go at once would
 * otherwise cover the board. Its Undo brings them all back; when it ends, each is deleted.
 */
export function useUndoLetGo(deleteNow: (task: Task) => void) {
  const deleteAll = useCallback((batch: LetGo) => batch.tasks.forEach(deleteNow), [deleteNow]);
  const { pending, requestDelete: open, undoDelete, dismissDelete } = useUndoDelete(deleteAll);
  const count = useRef(0);
  const letGo = useCallback(
    (tasks: Task[]) => {
      count.current += 1;
      // One task is named; a pile is counted.
      const one = tasks.length === 1 ? tasks[0] : undefined;
      open({
        id: `gone-${count.current}`,
        title: one?.title ?? '',
        text: one ? undefined : letGoLine(tasks.length),
        lead: 'Let go of ',
        tasks,
      });
    },
    [open],
  );
  /** The uids of the tasks waiting to go, kept out of view meanwhile. */
  const hidden = useMemo(() => pending.flatMap((b) => b.tasks.map((t) => t.uid)), [pending]);
  const owns = (id: string) => id.startsWith('gone-');
  return { pending, letGo, hidden, undo: undoDelete, dismiss: dismissDelete, owns };
}
