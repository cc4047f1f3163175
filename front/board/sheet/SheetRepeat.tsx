// "Repeats": the task's routine in plain words, how it went lately, and its rule to set, change,
// skip once or stop. Kind numbers only: how many of the last due days were done, no streak.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Repeat } from 'lucide-react';
import { useUserStore } from '../../account';
import { queryKeys, serviceClient } from '../../service';
import { todayKey } from '../../ui';
import { useBoard } from '../context';
import {
  beginRule,
  isOpenRoutineCopy,
  ruleWords,
  type RepeatKind,
  type RepeatRule,
} from '../routines';
import { isDone, taskDayKey, type Task } from '../types';
import { chip, chipOff, chipOn, sectionTitle } from './sheetStyles';

interface RoutineAnswer {
  rule: RepeatRule;
  done: number;
  of: number;
  next_day: string | null;
}

const KINDS: { kind: RepeatKind; label: string }[] = [
  { kind: 'DAYS', label: 'Every few days' },
  { kind: 'WEEKS', label: 'On weekdays' },
  { kind: 'MONTH_DAY', label: 'Monthly on a date' },
  { kind: 'MONTH_WEEKDAY', label: 'Monthly on a weekday' },
  { kind: 'AFTER_DONE', label: 'Days after done' },
];
const DAY_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const WEEKDAY_NAMES = [
  'Sunday',
  'Monday',
  'Tuesday',
  'Wednesday',
  'Thursday',
  'Friday',
  'Saturday',
];
const field = 'field h-11 bg-white text-sm sm:h-9 dark:bg-neutral-900';

function RoutineNumbers({ task }: { task: Task }) {
  const { data } = useQuery({
    queryKey: queryKeys.taskRoutine(task.uid),
    queryFn: () => serviceClient.get<RoutineAnswer>(`/tasks/${task.uid}/routine`),
    enabled: task.id > 0 && task.routine_id != null,
  });
  if (!data || data.of === 0) return null;
  return (
    <p className="text-sm text-neutral-600 dark:text-neutral-300">
      Done {data.done} of the last {data.of}
    </p>
  );
}

/** The rule's editor: one kind at a time, with only the fields that kind uses. */
function RuleEditor({
  start,
  initial,
  onSave,
  onCancel,
}: {
  /** The day the copy is on: the rule begins from there. */
  start: string;
  initial: RepeatRule | null;
  onSave: (rule: RepeatRule) => void;
  onCancel: () => void;
}) {
  const { calendar } = useBoard();
  const weekStart = useUserStore((s) => s.user?.week_start_day ?? 6);
  const startWeekday = new Date(`${start}T00:00:00Z`).getUTCDay();
  const [kind, setKind] = useState<RepeatKind>(initial?.kind ?? 'WEEKS');
  const [every, setEvery] = useState(initial?.every ?? 1);
  const [weekdays, setWeekdays] = useState<number[]>(initial?.weekdays ?? [startWeekday]);
  const [day, setDay] = useState(initial?.day ?? Number(start.slice(8, 10)));
  const [nth, setNth] = useState(initial?.nth ?? 1);
  const [weekday, setWeekday] = useState(initial?.weekday ?? startWeekday);
  const order = Array.from({ length: 7 }, (_, i) => (weekStart + i) % 7);

  const rule = (): RepeatRule => {
    const r: RepeatRule = { kind, every, calendar, week_start: weekStart, anchor: start };
    if (kind === 'WEEKS') r.weekdays = [...weekdays].sort((a, b) => a - b);
    if (kind === 'MONTH_DAY') r.day = day;
    if (kind === 'MONTH_WEEKDAY') Object.assign(r, { nth, weekday });
    return beginRule(r, start).rule;
  };
  const valid = every >= 1 && every <= 99 && (kind !== 'WEEKS' || weekdays.length > 0);
  const unit = {
    DAYS: 'days',
    WEEKS: 'weeks',
    MONTH_DAY: 'months',
    MONTH_WEEKDAY: 'months',
    AFTER_DONE: 'days after done',
  }[kind];

  return (
    <form
      className="flex flex-col gap-2"
      aria-label="Repeat rule"
      onSubmit={(e) => {
        e.preventDefault();
        if (valid) onSave(rule());
      }}
    >
      <label className="flex flex-col gap-1 text-xs font-medium text-neutral-500 dark:text-neutral-400">
        How it repeats
        <select
          value={kind}
          onChange={(e) => setKind(e.target.value as RepeatKind)}
          className={field}
        >
          {KINDS.map((k) => (
            <option key={k.kind} value={k.kind}>
              {k.label}
            </option>
          ))}
        </select>
      </label>
      <label className="flex items-center gap-2 text-sm text-neutral-700 dark:text-neutral-200">
        {kind === 'AFTER_DONE' ? 'After' : 'Every'}
        <input
          type="number"
          min={1}
          max={99}
          value={every}
          onChange={(e) => setEvery(Math.trunc(Number(e.target.value)))}
          aria-label={kind === 'AFTER_DONE' ? 'Days after done' : `Every how many ${unit}`}
          className={`${field} w-20`}
        />
        {unit}
      </label>
      {kind === 'WEEKS' && (
        <div className="flex flex-wrap gap-1.5" role="group" aria-label="Weekdays">
          {order.map((d) => {
            const on = weekdays.includes(d);
            return (
              <button
                key={d}
                type="button"
                aria-pressed={on}
                aria-label={WEEKDAY_NAMES[d]}
                onClick={() => setWeekdays((w) => (on ? w.filter((x) => x !== d) : [...w, d]))}
                className={`${chip} ${on ? chipOn : chipOff}`}
              >
                {DAY_NAMES[d]}
              </button>
            );
          })}
        </div>
      )}
      {kind === 'MONTH_DAY' && (
        <label className="flex items-center gap-2 text-sm text-neutral-700 dark:text-neutral-200">
          On the
          <select
            value={day}
            onChange={(e) => setDay(Number(e.target.value))}
            aria-label="Day of the month"
            className={field}
          >
            {Array.from({ length: 31 }, (_, i) => (
              <option key={i + 1} value={i + 1}>
                {i + 1}
              </option>
            ))}
            <option value={-1}>last day</option>
          </select>
        </label>
      )}
      {kind === 'MONTH_WEEKDAY' && (
        <div className="flex items-center gap-2 text-sm text-neutral-700 dark:text-neutral-200">
          On the
          <select
            value={nth}
            onChange={(e) => setNth(Number(e.target.value))}
            aria-label="Which one"
            className={field}
          >
            {['1st', '2nd', '3rd', '4th'].map((label, i) => (
              <option key={label} value={i + 1}>
                {label}
              </option>
            ))}
            <option value={-1}>last</option>
          </select>
          <select
            value={weekday}
            onChange={(e) => setWeekday(Number(e.target.value))}
            aria-label="Weekday"
            className={field}
          >
            {order.map((d) => (
              <option key={d} value={d}>
                {WEEKDAY_NAMES[d]}
              </option>
            ))}
          </select>
        </div>
      )}
      {valid && (
        <p className="text-sm text-neutral-600 dark:text-neutral-300">↻ {ruleWords(rule())}</p>
      )}
      <div className="flex gap-2">
        <button type="submit" disabled={!valid} className="btn-primary h-11 px-4 text-sm sm:h-9">
          Save repeat
        </button>
        <button type="button" onClick={onCancel} className={`${chip} ${chipOff}`}>
          Cancel
        </button>
      </div>
    </form>
  );
}

export function RepeatSection({ task, onLeft }: { task: Task; onLeft: () => void }) {
  const { actions } = useBoard();
  const [editing, setEditing] = useState(false);
  const rule = task.repeat ?? null;
  const start = taskDayKey(task) ?? todayKey();
  // A finished ordinary task has nothing to repeat.
  if (!rule && isDone(task)) return null;
  return (
    <section className="flex flex-col gap-2">
      <h3 className={sectionTitle}>
        <Repeat size={14} aria-hidden /> Repeats
      </h3>
      {rule && !editing && (
        <>
          <p data-testid="repeat-words" className="text-sm text-neutral-800 dark:text-neutral-100">
            ↻ {ruleWords(rule)}
          </p>
          <RoutineNumbers task={task} />
        </>
      )}
      {editing ? (
        <RuleEditor
          start={start}
          initial={rule}
          onCancel={() => setEditing(false)}
          onSave={(r) => {
            setEditing(false);
            void actions.setRepeat(task, r);
          }}
        />
      ) : (
        <div className="flex flex-wrap gap-1.5">
          <button type="button" onClick={() => setEditing(true)} className={`${chip} ${chipOff}`}>
            {rule ? 'Change' : 'Repeat…'}
          </button>
          {rule && isOpenRoutineCopy(task) && (
            <button
              type="button"
              onClick={() => {
                void actions.skip(task);
                onLeft();
              }}
              className={`${chip} ${chipOff}`}
            >
              Skip this time
            </button>
          )}
          {rule && (
            <button
              type="button"
              onClick={() => void actions.stopRepeating(task)}
              className={`${chip} ${chipOff}`}
            >
              Stop repeating
            </button>
          )}
        </div>
      )}
    </section>
  );
}
