import { useCallback, useEffect, useMemo, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useQuery } from '@tanstack/react-query';
import { ChevronLeft, ChevronRight, X } from 'lucide-react';
import { useUserStore } from '../account';
import { queryKeys, serviceClient } from '../service';
import { createBoardActions, type NewTask } from './actions';
import { AppHeader, BottomNav } from './AppChrome';
import { withoutTasks, type BoardLists } from './boardData';
import { calendarChoice, isToday, shiftWeek } from './calendar';
import { CaptureBar } from './CaptureBar';
import { weekKey } from './changes';
import { BoardContext, type BoardContextValue } from './context';
import { DayColumn } from './DayColumn';
import { DayStrip } from './DayStrip';
import { ErrorBanner } from './ErrorBanner';
import { TaskCard } from './TaskCard';
import { TaskSheet } from './TaskSheet';
import { isDone, type Task, type WeekBoard } from './types';
import { UndoToasts, useUndoDelete } from './undo';
import { useMediaQuery, WIDE } from './useMediaQuery';

const REFRESH_MS = 15_000;

/** Which list a task shows in; the detail sheet closes when its task leaves that list. */
function placeOf(lists: BoardLists, id: number): string | null {
  if (lists.inbox?.some((t) => t.id === id)) return 'inbox';
  for (const day of lists.week?.days ?? []) {
    const task = day.important.find((t) => t.id === id) ?? day.regular.find((t) => t.id === id);
    if (task) return `${day.date}:${isDone(task) ? 'done' : 'open'}`;
  }
  return null;
}

function findVisible(lists: BoardLists, id: number): Task | undefined {
  return (
    lists.inbox?.find((t) => t.id === id) ??
    lists.week?.days.flatMap((d) => [...d.important, ...d.regular]).find((t) => t.id === id)
  );
}

function DayMark({ today, onBack }: { today: boolean; onBack: () => void }) {
  if (today)
    return (
      <span className="rounded-full bg-blue-100 px-3 py-1 text-xs font-medium text-blue-700 dark:bg-blue-950/60 dark:text-blue-300">
        Today
      </span>
    );
  return (
    <button
      type="button"
      onClick={onBack}
      className="flex h-11 items-center gap-1 rounded-full px-3 text-sm font-medium text-blue-600 hover:bg-blue-50 sm:h-8 dark:text-blue-400 dark:hover:bg-blue-950/40"
    >
      <ChevronLeft size={16} aria-hidden /> Back to today
    </button>
  );
}

export function BoardScreen() {
  const user = useUserStore((s) => s.user);
  const token = useUserStore((s) => s.token);
  const calendar = calendarChoice(user?.calendar);
  const importantSlots = typeof user?.important_slots === 'number' ? user.important_slots : 3;
  const wide = useMediaQuery(WIDE);
  const location = useLocation();
  const navigate = useNavigate();

  const [weekStart, setWeekStart] = useState<string | null>(null);
  const [selected, setSelected] = useState<number | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [sheet, setSheet] = useState<{ id: number; place: string | null } | null>(null);

  useEffect(() => {
    if (new URLSearchParams(location.search).get('add') === '1') {
      setAddOpen(true);
      void navigate('/app', { replace: true });
    }
  }, [location.search, navigate]);

  const shownWeekKey = useMemo(() => weekKey(weekStart), [weekStart]);
  const weekQuery = useQuery({
    queryKey: shownWeekKey,
    queryFn: () =>
      serviceClient.get<WeekBoard>('/tasks/week', weekStart ? { start: weekStart } : undefined),
    enabled: !!token,
    refetchInterval: REFRESH_MS,
  });
  const inboxQuery = useQuery({
    queryKey: queryKeys.inbox(),
    queryFn: () => serviceClient.get<Task[]>('/tasks/inbox'),
    enabled: !!token,
    refetchInterval: REFRESH_MS,
  });

  const actions = useMemo(() => createBoardActions(shownWeekKey), [shownWeekKey]);
  const deleteNow = useCallback((task: Task) => void actions.deleteTask(task), [actions]);
  const undo = useUndoDelete<Task>(deleteNow);

  const visible = useMemo(
    () =>
      withoutTasks(
        { week: weekQuery.data, inbox: inboxQuery.data },
        new Set(undo.pending.map((t) => t.id)),
      ),
    [weekQuery.data, inboxQuery.data, undo.pending],
  );
  const week = visible.week;
  const days = week?.days ?? [];
  const todayIndex = days.findIndex((d) => isToday(d.date.slice(0, 10)));
  const shownIndex = selected ?? (todayIndex >= 0 ? todayIndex : 0);
  const shownDay = days[shownIndex];
  const inbox = visible.inbox ?? [];

  const step = (delta: number) => {
    if (!week) return;
    const target = shownIndex + delta;
    if (target < 0) {
      setWeekStart(shiftWeek(week.week_start.slice(0, 10), -1));
      setSelected(6);
    } else if (target > days.length - 1) {
      setWeekStart(shiftWeek(week.week_start.slice(0, 10), 1));
      setSelected(0);
    } else {
      setSelected(target);
    }
  };
  const backToToday = () => {
    setWeekStart(null);
    setSelected(null);
  };

  const context = useMemo<BoardContextValue>(
    () => ({
      actions,
      calendar,
      importantSlots,
      requestDelete: undo.requestDelete,
      openTask: (task) => setSheet({ id: task.id, place: null }),
    }),
    [actions, calendar, importantSlots, undo.requestDelete],
  );

  // The sheet belongs to its card: it closes once the card leaves the list it was in.
  const sheetTask = sheet ? findVisible(visible, sheet.id) : undefined;
  const sheetPlace = sheet ? placeOf(visible, sheet.id) : null;
  useEffect(() => {
    if (!sheet) return;
    if (sheet.place === null) setSheet({ ...sheet, place: sheetPlace });
    else if (sheetPlace !== sheet.place) setSheet(null);
  }, [sheet, sheetPlace]);

  const create = (task: NewTask) => void actions.createTask(task);
  const shownKey = shownDay?.date.slice(0, 10) ?? null;
  const captureBar = (
    <CaptureBar
      key={shownKey ?? 'none'}
      days={days}
      calendar={calendar}
      defaultDay={shownKey}
      menusUp={!wide}
      onCreate={(task) => {
        create(task);
        setAddOpen(false);
      }}
    />
  );

  return (
    <BoardContext.Provider value={context}>
      <div
        className={`mx-auto flex w-full max-w-6xl flex-col gap-3 px-3 sm:px-6 ${wide ? 'pb-8' : 'pb-28'}`}
      >
        <AppHeader />
        <ErrorBanner />
        {wide && <div className="card card-sm">{captureBar}</div>}
        {inbox.length > 0 && (
          <section
            aria-label="Inbox"
            className="rounded-2xl border border-dashed border-neutral-300 p-3 dark:border-neutral-700"
          >
            <h2 className="mb-2 text-xs font-semibold text-neutral-500 dark:text-neutral-400">
              Inbox — not scheduled yet
            </h2>
            <ul className="flex flex-col gap-2">
              {inbox.map((t) => (
                <TaskCard key={t.id} task={t} />
              ))}
            </ul>
          </section>
        )}
        {shownDay &&
          (wide ? (
            <div className="flex h-[65vh] min-h-96 gap-3">
              <div className="flex min-w-0 flex-1 flex-col gap-2">
                <div className="flex h-8 items-center">
                  <DayMark today={shownIndex === todayIndex} onBack={backToToday} />
                </div>
                <div className="min-h-0 flex-1">
                  <DayColumn day={shownDay} wide />
                </div>
              </div>
              <DayStrip
                days={days}
                shownIndex={shownIndex}
                calendar={calendar}
                onSelect={setSelected}
                onStep={step}
              />
            </div>
          ) : (
            <div className="flex flex-col gap-2">
              <div className="flex items-center justify-between">
                <button
                  type="button"
                  onClick={() => step(-1)}
                  aria-label="Previous day"
                  title="Previous day"
                  className="btn-quiet btn-quiet-round flex size-11 items-center justify-center sm:size-9"
                >
                  <ChevronLeft size={20} aria-hidden />
                </button>
                <DayMark today={shownIndex === todayIndex} onBack={backToToday} />
                <button
                  type="button"
                  onClick={() => step(1)}
                  aria-label="Next day"
                  title="Next day"
                  className="btn-quiet btn-quiet-round flex size-11 items-center justify-center sm:size-9"
                >
                  <ChevronRight size={20} aria-hidden />
                </button>
              </div>
              <DayColumn day={shownDay} wide={false} />
            </div>
          ))}
      </div>
      {!wide && addOpen && (
        <>
          <div
            className="fixed inset-0 z-[15] bg-black/20"
            onClick={() => setAddOpen(false)}
            aria-hidden
          />
          <div className="fixed inset-x-0 bottom-[calc(6rem+env(safe-area-inset-bottom))] z-[25] px-3">
            <div
              className="card card-sm relative mx-auto max-w-2xl pt-4 shadow-lg"
              role="dialog"
              aria-label="Add a task"
            >
              <button
                type="button"
                onClick={() => setAddOpen(false)}
                aria-label="Close"
                className="absolute -top-3 -right-1 flex size-9 items-center justify-center rounded-full border border-neutral-200 bg-white text-neutral-500 shadow-sm dark:border-neutral-700 dark:bg-neutral-800 dark:text-neutral-300"
              >
                <X size={16} aria-hidden />
              </button>
              {captureBar}
            </div>
          </div>
        </>
      )}
      <UndoToasts items={undo.pending} onUndo={undo.undoDelete} onDismiss={undo.dismissDelete} />
      {!wide && <BottomNav add={{ open: addOpen, toggle: () => setAddOpen((o) => !o) }} />}
      {sheetTask && (
        <TaskSheet key={sheetTask.id} task={sheetTask} onClose={() => setSheet(null)} />
      )}
    </BoardContext.Provider>
  );
}
