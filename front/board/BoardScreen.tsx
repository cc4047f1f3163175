import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ComponentType,
  type ReactNode,
} from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useUserStore } from '../account';
import {
  addDays,
  calendarChoice,
  switchTheme,
  toDayKey,
  todayKey,
  UndoToasts,
  useMediaQuery,
  useUndoDelete,
  WIDE,
} from '../ui';
import { createBoardActions, type NewTask } from './actions';
import { AddPanel, CaptureBar } from './capture';
import { withoutTasks, type BoardLists } from './boardData';
import { SyncStatus, weekKey } from './sync';
import { BoardContext, type BoardContextValue } from './context';
import { NarrowDayArea, WideDayArea, type DayAreaProps } from './DayArea';
import { CaptureNotice, inView, type Landed } from './CaptureNotice';
import { ErrorBanner } from './ErrorBanner';
import { InboxSection } from './InboxSection';
import { ShortcutSheet, useBoardKeys, type KeyAction } from './keys';
import { CommandPalette, type PaletteCommand } from './search';
import { FreshStartLine, StuckSheet, useEstimates, useLeftBehind } from './relief';
import { TaskSheet } from './sheet';
import { setUpReplayTriggers } from './replayTriggers';
import { isDone, taskDayKey, type Task, type WeekBoard } from './types';
import { useUndoFreshStart, useUndoLetGo, useUndoMove } from './undo';
import { useBoardQueries } from './useBoardQueries';
import { useDayNavigation } from './useDayNavigation';

export interface AddControl {
  open: boolean;
  toggle: () => void;
}

/** The signed-in frame's pieces, handed in by the shell that owns them. */
export interface BoardChrome {
  Header: ComponentType<{ status?: ReactNode }>;
  BottomNav: ComponentType<{ add?: AddControl }>;
}

/** Which list a task shows in; the detail sheet closes when its task leaves that list. */
function placeOf(lists: BoardLists, uid: string): string | null {
  if (lists.inbox?.some((t) => t.uid === uid)) return 'inbox';
  for (const day of lists.week?.days ?? []) {
    const task = day.important.find((t) => t.uid === uid) ?? day.regular.find((t) => t.uid === uid);
    if (task) return `${day.date}:${isDone(task) ? 'done' : 'open'}`;
  }
  return null;
}

function emptyWeek(start: string): WeekBoard {
  return {
    week_start: start,
    days: Array.from({ length: 7 }, (_, i) => ({
      date: toDayKey(addDays(start, i)),
      important: [],
      regular: [],
    })),
  };
}

function findVisible(lists: BoardLists, uid: string): Task | undefined {
  return (
    lists.inbox?.find((t) => t.uid === uid) ??
    lists.week?.days.flatMap((d) => [...d.important, ...d.regular]).find((t) => t.uid === uid)
  );
}

type ToastId = number | string;

const CAPTURE_FIELD = 'input[aria-label="Capture a thought"]';

/** The toasts' ids in the order they appeared: `u` takes back the newest. */
function useToastOrder(ids: ToastId[]) {
  const order = useRef<ToastId[]>([]);
  useEffect(() => {
    const kept = order.current.filter((id) => ids.includes(id));
    order.current = [...kept, ...ids.filter((id) => !kept.includes(id))];
  });
  return () => order.current.at(-1);
}

/**
 * The capture bar's day choice: kept between captures while the bar stays, reset when the shown
 * day changes or the add panel opens again (a choice made for one thought must not file the
 * next ones out of sight).
 */
function useCaptureDay(shownKey: string | null) {
  const base = shownKey ?? todayKey();
  const [held, setHeld] = useState<{ base: string; choice: string }>({ base, choice: base });
  const choice = held.base === base ? held.choice : base;
  const choose = useCallback((day: string) => setHeld({ base, choice: day }), [base]);
  const reset = useCallback(() => setHeld({ base, choice: base }), [base]);
  return [choice, choose, reset] as const;
}

export function BoardScreen({ chrome }: { chrome: BoardChrome }) {
  const user = useUserStore((s) => s.user);
  const token = useUserStore((s) => s.token);
  const logout = useUserStore((s) => s.logout);
  const calendar = calendarChoice(user?.calendar);
  const importantSlots = typeof user?.important_slots === 'number' ? user.important_slots : 3;
  const wide = useMediaQuery(WIDE);
  const location = useLocation();
  const navigate = useNavigate();
  const [addOpen, setAddOpen] = useState(false);
  const [landed, setLanded] = useState<Landed | null>(null);
  const dismissLanded = useCallback(() => setLanded(null), []);
  const [sheet, setSheet] = useState<{
    uid: string;
    place: string | null;
    at?: 'steps';
  } | null>(null);
  const [stuck, setStuck] = useState<Task | null>(null);

  useEffect(() => setUpReplayTriggers(), []);

  const nav = useDayNavigation();
  const shownWeekKey = useMemo(() => weekKey(nav.weekStart), [nav.weekStart]);
  const { weekUnavailable, ...read } = useBoardQueries(shownWeekKey, nav.weekStart, !!token);

  const actions = useMemo(() => createBoardActions(shownWeekKey), [shownWeekKey]);
  const deleteNow = useCallback((task: Task) => void actions.deleteTask(task), [actions]);
  const undo = useUndoDelete<Task>(deleteNow);
  const moves = useUndoMove(actions);
  const freshMoves = useUndoFreshStart(actions);
  const letGo = useUndoLetGo(deleteNow);
  const leftBehind = useLeftBehind(!!token);
  const estimates = useEstimates(!!token);

  const goingIds = useMemo(
    () => new Set([...undo.pending.map((t) => t.uid), ...letGo.hidden]),
    [undo.pending, letGo.hidden],
  );
  const visible = useMemo(() => withoutTasks(read, goingIds), [read, goingIds]);
  // A week stepped into that neither the service nor a stored copy gave keeps its days and
  // navigation; its day area says so.
  const unavailable = weekUnavailable && nav.weekStart !== null;
  const shownWeek = unavailable ? emptyWeek(nav.weekStart!) : visible.week;
  const { days, todayIndex, shownIndex, shownDay } = nav.locate(shownWeek);

  const context = useMemo<BoardContextValue>(
    () => ({
      actions,
      calendar,
      importantSlots,
      requestDelete: undo.requestDelete,
      moveToTomorrow: moves.moveToTomorrow,
      openTask: (task, at) => setSheet({ uid: task.uid, place: null, at }),
      openStuck: setStuck,
      estimates,
    }),
    [actions, calendar, importantSlots, undo.requestDelete, moves.moveToTomorrow, estimates],
  );

  // The sheet belongs to its card: it closes once the card leaves the list it was in.
  const sheetTask = sheet ? findVisible(visible, sheet.uid) : undefined;
  const sheetPlace = sheet ? placeOf(visible, sheet.uid) : null;
  // One opened from a search may wait for its week to arrive.
  useEffect(() => {
    if (!sheet) return;
    if (sheet.place === null) {
      if (sheetPlace !== null) setSheet({ ...sheet, place: sheetPlace });
    } else if (sheetPlace !== sheet.place) setSheet(null);
  }, [sheet, sheetPlace]);

  const shownKey = shownDay?.date.slice(0, 10) ?? null;
  const [captureDay, setCaptureDay, resetCaptureDay] = useCaptureDay(shownKey);
  const openAdd = useCallback(() => {
    resetCaptureDay();
    setAddOpen(true);
  }, [resetCaptureDay]);
  // The bottom bar's centre button on another screen leads here with the add panel open.
  useEffect(() => {
    if (new URLSearchParams(location.search).get('add') === '1') {
      openAdd();
      // Wide, the capture bar is always there: "add" is its field, ready for typing.
      if (wide) document.querySelector<HTMLElement>(CAPTURE_FIELD)?.focus();
      void navigate('/app', { replace: true });
    }
  }, [location.search, navigate, openAdd, wide]);
  // Says where a capture went unless its card shows where the person is looking.
  const noteLanding = (day: string | null) => {
    if (day !== null && day === shownKey) return;
    const seq = Date.now();
    if (day !== null) {
      setLanded({ seq, day });
      return;
    }
    // The inbox shows above the day; it counts as seen only when it is on screen once drawn.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (!inView(document.querySelector('section[aria-label="Inbox"]'))) {
          setLanded({ seq, day });
        }
      }),
    );
  };
  const showLanded = (day: string | null) => {
    setLanded(null);
    if (day !== null) {
      nav.goTo(shownWeek, day, user?.week_start_day ?? 6);
      return;
    }
    const inbox = document.querySelector<HTMLElement>('section[aria-label="Inbox"]');
    inbox?.scrollIntoView({ block: 'start' });
    inbox?.focus();
  };
  // One bar for the whole board: what is being typed outlives the week's arrival and a step
  // to another day.
  const captureBar = (
    <CaptureBar
      days={days}
      calendar={calendar}
      dayChoice={captureDay}
      onDayChoice={setCaptureDay}
      menusUp={!wide}
      estimates={estimates}
      onCreate={(task: NewTask) => {
        void actions.createTask(task);
        setAddOpen(false);
        noteLanding(task.day);
      }}
    />
  );
  const dayArea: DayAreaProps = {
    days,
    shownIndex,
    todayIndex,
    calendar,
    onSelect: nav.select,
    onStep: (delta) => nav.step(shownWeek, delta),
    onBackToToday: nav.backToToday,
    unavailable,
  };
  const toastItems = [...undo.pending, ...letGo.pending, ...moves.pending, ...freshMoves.pending];
  const undoToast = (id: ToastId) => {
    if (typeof id === 'number') undo.undoDelete(id);
    else if (letGo.owns(id)) letGo.undo(id);
    else if (freshMoves.owns(id)) freshMoves.undo(id);
    else moves.undoMove(id);
  };
  const dismissToast = (id: ToastId) => {
    if (typeof id === 'number') undo.dismissDelete(id);
    else if (letGo.owns(id)) letGo.dismiss(id);
    else if (freshMoves.owns(id)) freshMoves.dismiss(id);
    else moves.dismiss(id);
  };
  const newestToast = useToastOrder(toastItems.map((t) => t.id));

  const [helpOpen, setHelpOpen] = useState(false);
  const [palette, setPalette] = useState<'search' | 'commands' | null>(null);
  const [freshOpen, setFreshOpen] = useState(false);
  const leftOver = withoutTasks({ week: undefined, inbox: leftBehind }, goingIds).inbox ?? [];
  const openFound = (task: Task) => {
    const day = taskDayKey(task);
    if (day) nav.goTo(shownWeek, day, user?.week_start_day ?? 6);
    setSheet({ uid: task.uid, place: null });
  };
  const capture = () => {
    if (!wide) openAdd();
    else document.querySelector<HTMLElement>(CAPTURE_FIELD)?.focus();
  };
  useBoardKeys((action: KeyAction, card: HTMLElement | null) => {
    const task = card ? findVisible(visible, card.dataset.taskUid ?? '') : undefined;
    switch (action) {
      case 'capture':
        return capture();
      case 'check':
        return card?.querySelector<HTMLElement>('[data-card-check]')?.click();
      case 'tomorrow':
        return task && moves.moveToTomorrow(task);
      case 'important':
        if (task && !isDone(task)) void actions.setImportant(task, !task.is_important);
        return;
      case 'delete':
        return task && undo.requestDelete(task);
      case 'previousDay':
        return nav.step(shownWeek, -1);
      case 'nextDay':
        return nav.step(shownWeek, 1);
      case 'today':
        return nav.backToToday();
      case 'undo': {
        const id = newestToast();
        if (id !== undefined) undoToast(id);
        return;
      }
      case 'help':
        return setHelpOpen(true);
      case 'search':
        return setPalette('search');
      case 'palette':
        return setPalette('commands');
      default:
        return;
    }
  });
  const commands: PaletteCommand[] = [
    { id: 'today', label: 'Go to today', words: 'board day', run: nav.backToToday },
    { id: 'new', label: 'New task', words: 'add capture', run: capture },
    ...(leftOver.length > 0
      ? [{ id: 'fresh', label: 'Fresh start', words: 'left behind', run: () => setFreshOpen(true) }]
      : []),
    { id: 'vault', label: 'Open the vault', run: () => void navigate('/app/vault') },
    {
      id: 'profile',
      label: 'Open the profile',
      words: 'settings',
      run: () => void navigate('/app/profile'),
    },
    { id: 'theme', label: 'Switch theme', words: 'dark light', run: switchTheme },
    {
      id: 'signout',
      label: 'Sign out',
      words: 'log out',
      run: () => {
        logout();
        void navigate('/auth');
      },
    },
  ];
  const { Header, BottomNav } = chrome;

  return (
    <BoardContext.Provider value={context}>
      <div
        data-board-root
        tabIndex={-1}
        className={`mx-auto flex w-full max-w-6xl flex-col gap-3 px-3 outline-none sm:px-6 ${
          // Narrow: the page scrolls as one, so the day's cards get the room once the header and
          // the inbox have scrolled away; the list scrolls inside only beyond its own limit.
          wide ? 'pb-8' : 'min-h-dvh pb-[calc(5.5rem+env(safe-area-inset-bottom))]'
        }`}
      >
        <Header status={<SyncStatus />} />
        <ErrorBanner />
        <FreshStartLine
          open={freshOpen}
          setOpen={setFreshOpen}
          tasks={leftOver}
          calendar={calendar}
          onMove={freshMoves.freshStart}
          onLetGo={letGo.letGo}
        />
        {wide && <div className="card card-sm">{captureBar}</div>}
        <InboxSection tasks={visible.inbox ?? []} />
        {shownDay && (wide ? <WideDayArea {...dayArea} /> : <NarrowDayArea {...dayArea} />)}
      </div>
      {!wide && addOpen && <AddPanel onClose={() => setAddOpen(false)}>{captureBar}</AddPanel>}
      <UndoToasts<ToastId> items={toastItems} onUndo={undoToast} onDismiss={dismissToast} />
      {!wide && (
        <BottomNav
          add={{ open: addOpen, toggle: () => (addOpen ? setAddOpen(false) : openAdd()) }}
        />
      )}
      <CaptureNotice
        landed={landed}
        calendar={calendar}
        onShow={showLanded}
        onDismiss={dismissLanded}
      />
      {sheetTask && (
        <TaskSheet
          key={sheetTask.uid}
          task={sheetTask}
          at={sheet?.at}
          onClose={() => setSheet(null)}
        />
      )}
      {helpOpen && <ShortcutSheet onClose={() => setHelpOpen(false)} />}
      {palette && (
        <CommandPalette
          commands={palette === 'commands' ? commands : []}
          calendar={calendar}
          onOpenTask={openFound}
          onClose={() => setPalette(null)}
        />
      )}
      {stuck && (
        <StuckSheet
          task={stuck}
          onClose={() => setStuck(null)}
          onSteps={() => {
            void actions.rescue(stuck, { choice: 'steps' });
            setSheet({ uid: stuck.uid, place: null, at: 'steps' });
          }}
          onTiny={(title, minutes) =>
            void actions.rescue(stuck, { choice: 'tiny', title, estimate_min: minutes })
          }
          onPark={() => freshMoves.park(stuck)}
          onLetGo={() => letGo.letGo([stuck])}
        />
      )}
    </BoardContext.Provider>
  );
}
