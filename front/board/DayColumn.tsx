import { memo, useEffect, useMemo, useRef, useState } from 'react';
import {
  closestCenter,
  DndContext,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type UniqueIdentifier,
} from '@dnd-kit/core';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { CircleCheckBig, Feather, Plus } from 'lucide-react';
import { plannedLine } from './relief';
import { dayCounts, doneTasks, dropOrder, openTasks } from './boardData';
import { CloseButton, dayLabel, Dialog, isToday } from '../ui';
import { useBoard } from './context';
import { TaskCard, type DragWiring } from './card';
import { DayWordsChip, RepeatWordsChip, useDayWords, useRepeatWords, withRepeat } from './capture';
import type { BoardDay, Task } from './types';

// Only pointer dragging is offered, so the toolkit's default keyboard instructions would mislead.
const DRAG_HELP = {
  screenReaderInstructions: {
    draggable: 'Drag the handle with a mouse, pen or finger to change the order of the open tasks.',
  },
};

const SLIDE = { duration: 200, easing: 'ease' };
// One object for the page's life: new options would give every card new drag listeners.
const POINTER = { activationConstraint: { distance: 4 } };
// What the toolkit sets for one frame whenever the list changes; with no transform it
// shows nothing, so it is left out rather than restyling every card of a long day.
const NO_SLIDE = CSS.Transition.toString({ property: 'transform', duration: 0, easing: 'linear' });
// The order the cards know while no drag is under way. Every card reads the sortable list,
// so handing them the day's ids would run every card's drag hook on each capture; the ids
// are only needed to slide cards aside, which happens during a drag.
const NOT_SORTING: UniqueIdentifier[] = [];
// How long the order stays with the cards after a drop: long enough for the dropped card
// and its neighbours to slide into their new places.
const SETTLE_MS = SLIDE.duration + 100;

const SortableCard = memo(function SortableCard({ task }: { task: Task }) {
  const {
    attributes,
    listeners,
    setNodeRef,
    setActivatorNodeRef,
    transform,
    transition,
    isDragging,
  } = useSortable({ id: task.uid, transition: SLIDE });
  const shift = CSS.Translate.toString(transform);
  const slide = !shift && transition === NO_SLIDE ? undefined : transition;
  // The same wiring object while nothing about the drag changed, so the card can skip drawing.
  const drag = useMemo<DragWiring>(
    () => ({
      setNodeRef,
      setHandleRef: setActivatorNodeRef,
      handleProps: { ...attributes, ...listeners },
      style: { transform: shift, transition: slide },
      dragging: isDragging,
    }),
    [setNodeRef, setActivatorNodeRef, attributes, listeners, shift, slide, isDragging],
  );
  return <TaskCard task={task} drag={drag} />;
});

function QuickAdd({ day }: { day: string }) {
  const { actions, calendar } = useBoard();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  // Repeat words first; day words in what is left say where the routine begins.
  const repeat = useRepeatWords(text, day, calendar);
  const words = useDayWords(repeat.found?.title ?? (repeat.held ? '' : text));
  const closing = useRef(false);
  const create = () => {
    const rest = repeat.found ? repeat.found.title : text.trim();
    const title = words.found ? words.found.title : rest;
    if (!title) return;
    const task = { title, isImportant: false, type: 'TASK' as const, categoryId: null };
    void actions.createTask(
      withRepeat({ ...task, day: words.found ? words.found.day : day }, repeat.found),
    );
    setText('');
  };
  if (!open)
    return (
      <button
        type="button"
        data-focus-home
        onClick={() => {
          closing.current = false;
          setOpen(true);
        }}
        className="flex h-11 w-full items-center justify-center gap-1.5 rounded-lg border border-dashed border-neutral-300 text-sm text-neutral-600 hover:border-blue-300 hover:text-blue-600 sm:h-9 dark:border-neutral-700 dark:text-neutral-400 dark:hover:text-blue-400"
      >
        <Plus size={16} aria-hidden /> Add here
      </button>
    );
  return (
    <div>
      <input
        autoFocus
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Task title…"
        aria-label="Task title"
        dir="auto"
        className="field h-11 w-full bg-white sm:h-9 dark:bg-neutral-900"
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            create();
          } else if (e.key === 'Escape') {
            closing.current = true;
            setText('');
            setOpen(false);
          }
        }}
        onBlur={() => {
          if (closing.current) return;
          create();
          setOpen(false);
        }}
      />
      {repeat.found && (
        <div className="mt-1">
          <RepeatWordsChip
            found={repeat.found}
            title={words.found?.title ?? repeat.found.title}
            onReject={repeat.reject}
          />
        </div>
      )}
      <DayWordsChip
        found={words.found}
        calendar={calendar}
        onReject={words.reject}
        className="mt-1"
      />
    </div>
  );
}

function CompletedDialog({
  day,
  tasks,
  onClose,
}: {
  day: BoardDay;
  tasks: Task[];
  onClose: () => void;
}) {
  const { calendar } = useBoard();
  const title = `Completed — ${dayLabel(day.date, calendar)}`;
  return (
    <Dialog label={title} onClose={onClose} className="dialog-panel flex max-h-[70vh] flex-col">
      <div className="mb-3 flex items-center justify-between gap-2">
        <h2 className="text-base font-semibold text-neutral-900 dark:text-neutral-50">{title}</h2>
        <CloseButton onClose={onClose} />
      </div>
      <ul className="thin-scrollbar -mx-1 flex flex-col gap-2 overflow-y-auto px-1 pb-1">
        {tasks.map((t) => (
          <TaskCard key={t.uid} task={t} showDelete />
        ))}
      </ul>
    </Dialog>
  );
}

export function DayColumn({ day, wide }: { day: BoardDay; wide: boolean }) {
  const { actions, calendar, importantSlots, estimates } = useBoard();
  const [completedOpen, setCompletedOpen] = useState(false);
  const sensors = useSensors(useSensor(PointerSensor, POINTER));
  const today = isToday(day.date);
  // Derived once per day object: the day keeps its object while none of its tasks changed.
  const { open, ids, done, counts } = useMemo(() => {
    const open = openTasks(day);
    return { open, ids: open.map((t) => t.uid), done: doneTasks(day), counts: dayCounts(day) };
  }, [day]);
  const planned = useMemo(() => plannedLine(open, estimates), [open, estimates]);
  // The dialog closes with its last task, and stays closed when a new one is checked off.
  useEffect(() => {
    if (done.length === 0) setCompletedOpen(false);
  }, [done.length]);

  // Set from the start of a drag until its drop has settled.
  const [sorting, setSorting] = useState(false);
  const settle = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(settle.current), []);
  const onDragStart = () => {
    clearTimeout(settle.current);
    setSorting(true);
  };
  const settleAfterDrop = () => {
    clearTimeout(settle.current);
    settle.current = setTimeout(() => setSorting(false), SETTLE_MS);
  };
  const onDragEnd = ({ active, over }: DragEndEvent) => {
    settleAfterDrop();
    const order = dropOrder(day, String(active.id), over ? String(over.id) : null);
    if (order) void actions.reorder(day.date, order.group, order.ids);
  };

  return (
    <section
      aria-label={dayLabel(day.date, calendar)}
      className={`flex flex-col gap-2 rounded-2xl p-3 ${
        today
          ? 'bg-blue-50/60 ring-1 ring-blue-200 dark:bg-blue-950/20 dark:ring-blue-900'
          : 'bg-neutral-100/70 ring-1 ring-neutral-200 dark:bg-neutral-900/60 dark:ring-neutral-800'
      } ${wide ? 'h-full min-h-0' : 'min-h-36'}`}
    >
      <div className="flex items-center justify-between gap-2">
        <h2
          title="Set as the default day for capture"
          className={`text-sm font-semibold ${today ? 'text-blue-600 dark:text-blue-400' : 'text-neutral-700 dark:text-neutral-200'}`}
        >
          {dayLabel(day.date, calendar)}
        </h2>
        {planned && (
          <span className="min-w-0 flex-1 text-xs text-neutral-600 dark:text-neutral-400">
            {planned}
          </span>
        )}
        <span
          title={`Important-task slots used today (max ${importantSlots}) — keeps the day from feeling overwhelming`}
          className={`rounded-full px-2 py-0.5 text-[10px] font-medium tabular-nums ${
            counts.importantOpen > importantSlots
              ? 'bg-amber-100 text-amber-700 dark:bg-amber-950/40 dark:text-amber-300'
              : 'bg-white text-neutral-500 dark:bg-neutral-800 dark:text-neutral-400'
          }`}
        >
          {counts.importantOpen}/{importantSlots}
        </span>
      </div>
      <QuickAdd key={day.date} day={day.date} />
      {open.length === 0 ? (
        <div className="empty-box flex flex-col items-center gap-1 py-6 text-sm">
          <Feather size={20} aria-hidden />
          Nothing here yet
        </div>
      ) : (
        <DndContext
          sensors={sensors}
          collisionDetection={closestCenter}
          onDragStart={onDragStart}
          onDragEnd={onDragEnd}
          onDragCancel={settleAfterDrop}
          accessibility={DRAG_HELP}
        >
          <SortableContext
            items={sorting ? ids : NOT_SORTING}
            strategy={verticalListSortingStrategy}
          >
            <ul
              aria-label="Open tasks"
              className={`thin-scrollbar -mx-1 flex flex-col gap-2 overflow-y-auto px-1 py-0.5 ${
                wide ? 'min-h-0 flex-1' : 'max-h-[26rem]'
              }`}
            >
              {open.map((t) => (
                <SortableCard key={t.uid} task={t} />
              ))}
            </ul>
          </SortableContext>
        </DndContext>
      )}
      {wide && open.length === 0 && <div className="flex-1" />}
      {done.length > 0 && (
        <button
          type="button"
          onClick={() => setCompletedOpen(true)}
          className="flex h-11 items-center justify-center gap-1.5 self-center rounded-lg px-3 text-sm font-medium text-emerald-700 hover:bg-emerald-50 sm:h-9 dark:text-emerald-400 dark:hover:bg-emerald-950/30"
        >
          <CircleCheckBig size={16} aria-hidden /> Completed ({done.length})
        </button>
      )}
      {completedOpen && done.length > 0 && (
        <CompletedDialog day={day} tasks={done} onClose={() => setCompletedOpen(false)} />
      )}
    </section>
  );
}
