// One field for finding tasks and running the board's commands: a combobox over one list,
// moved through with the arrow keys and run with Enter.
import { useId, useMemo, useState, type ReactNode } from 'react';
import { CloudOff, CornerDownLeft, Search } from 'lucide-react';
import { Dialog, dayLabel, type CalendarChoice } from '../../ui';
import type { Task } from '../types';
import { Marked } from './Marked';
import { normaliseSearchText, type TextRange } from './normalize';
import { groupHits, type SearchHit, type SearchMatch } from './search';
import { useSearch } from './useSearch';

export interface PaletteCommand {
  id: string;
  label: string;
  /** Other words it is found by. */
  words?: string;
  run: () => void;
}

type Option =
  | { id: string; kind: 'command'; command: PaletteCommand }
  | { id: string; kind: 'hit'; hit: SearchHit };

const CONTEXT = 30;

/** The first match outside the title, cut to a short line around it. */
function snippet(task: Task, matches: SearchMatch[]): { text: string; ranges: TextRange[] } | null {
  const first = matches.find((m) => m.field !== 'title');
  if (!first) return null;
  const text =
    first.field === 'note'
      ? task.note
      : first.field === 'cue'
        ? task.cue
        : task.steps?.find((s) => s.id === first.step_id)?.title;
  if (!text) return null;
  const from = Math.max(0, first.start - CONTEXT);
  const to = Math.min(text.length, first.end + CONTEXT);
  const lead = from > 0 ? '…' : '';
  const same = matches.filter(
    (m) => m.field === first.field && m.step_id === first.step_id && m.start >= from && m.end <= to,
  );
  return {
    text: lead + text.slice(from, to) + (to < text.length ? '…' : ''),
    ranges: same.map((m) => ({
      start: m.start - from + lead.length,
      end: m.end - from + lead.length,
    })),
  };
}

function HitView({ hit, calendar }: { hit: SearchHit; calendar: CalendarChoice }) {
  const { task, matches } = hit;
  const titleRanges = matches.filter((m) => m.field === 'title');
  const more = snippet(task, matches);
  const day = task.day ? dayLabel(task.day.slice(0, 10), calendar) : 'Inbox';
  return (
    <span className="flex min-w-0 flex-1 flex-col">
      <span className="flex items-baseline gap-2">
        <span
          dir="auto"
          className={`min-w-0 flex-1 truncate text-start ${task.status === 'DONE' ? 'line-through' : ''}`}
        >
          <Marked text={task.title} ranges={titleRanges} />
        </span>
        <span className="shrink-0 text-xs text-neutral-600 dark:text-neutral-400">{day}</span>
      </span>
      {more && (
        <span
          dir="auto"
          className="truncate text-start text-xs text-neutral-600 dark:text-neutral-400"
        >
          <Marked text={more.text} ranges={more.ranges} />
        </span>
      )}
    </span>
  );
}

export function CommandPalette({
  commands,
  calendar,
  onOpenTask,
  onClose,
}: {
  /** Empty: a search field only (what `/` opens). */
  commands: PaletteCommand[];
  calendar: CalendarChoice;
  onOpenTask: (task: Task) => void;
  onClose: () => void;
}) {
  const [text, setText] = useState('');
  const [active, setActive] = useState(0);
  const search = useSearch(text);
  const listId = useId();
  const base = useId();
  const withCommands = commands.length > 0;

  const shownCommands = useMemo(() => {
    const q = normaliseSearchText(text.trim());
    return commands.filter((c) => normaliseSearchText(`${c.label} ${c.words ?? ''}`).includes(q));
  }, [commands, text]);
  const groups = groupHits(search.hits);
  const options: Option[] = [
    ...shownCommands.map((command) => ({
      id: `${base}-c-${command.id}`,
      kind: 'command' as const,
      command,
    })),
    ...groups.flatMap((g) =>
      g.hits.map((hit) => ({ id: `${base}-t-${hit.task.uid}`, kind: 'hit' as const, hit })),
    ),
  ];
  const at = Math.min(active, options.length - 1);
  const current = at >= 0 ? options[at] : undefined;

  const run = (option: Option | undefined) => {
    if (!option) return;
    onClose();
    // Once the palette is gone and has handed focus back: what runs may move focus itself.
    setTimeout(() => {
      if (option.kind === 'command') option.command.run();
      else onOpenTask(option.hit.task);
    }, 0);
  };

  const optionView = (option: Option, children: ReactNode) => (
    <div
      key={option.id}
      id={option.id}
      role="option"
      aria-selected={option === current}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => run(option)}
      onMouseMove={() => setActive(options.indexOf(option))}
      className={`flex min-h-11 cursor-pointer items-center gap-2 rounded-lg px-3 py-1.5 text-sm sm:min-h-9 ${
        option === current
          ? 'bg-blue-50 text-blue-900 dark:bg-blue-950/50 dark:text-blue-100'
          : 'text-neutral-800 dark:text-neutral-100'
      }`}
    >
      {children}
      {option === current && <CornerDownLeft size={14} aria-hidden className="shrink-0" />}
    </div>
  );

  let status: string | null = null;
  if (search.error) status = search.error;
  else if (text.trim() !== '' && search.searching) status = 'Searching…';
  else if (text.trim() !== '' && search.hits.length === 0) status = 'No tasks found.';
  const label = withCommands ? 'Command palette' : 'Search tasks';

  return (
    <Dialog
      label={label}
      onClose={onClose}
      backdropClassName="dialog-backdrop !items-start pt-[10vh]"
      className="dialog-panel flex max-h-[75vh] w-full max-w-xl flex-col gap-2 !p-3"
    >
      <div className="flex items-center gap-2">
        <Search size={18} aria-hidden className="shrink-0 text-neutral-500" />
        <input
          role="combobox"
          aria-label={label}
          aria-expanded={options.length > 0}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={current?.id}
          value={text}
          dir="auto"
          placeholder={withCommands ? 'Type a command or search tasks…' : 'Search tasks…'}
          className="field h-11 min-w-0 flex-1 bg-white sm:h-10 dark:bg-neutral-900"
          onChange={(e) => {
            setText(e.target.value);
            setActive(0);
          }}
          onKeyDown={(e) => {
            const last = options.length - 1;
            if (e.key === 'ArrowDown') setActive(at >= last ? 0 : at + 1);
            else if (e.key === 'ArrowUp') setActive(at <= 0 ? last : at - 1);
            else if (e.key === 'Home' && e.ctrlKey) setActive(0);
            else if (e.key === 'End' && e.ctrlKey) setActive(last);
            else if (e.key === 'Enter') run(current);
            else return;
            e.preventDefault();
          }}
        />
      </div>
      <p role="status" className="min-h-4 px-1 text-xs text-neutral-600 dark:text-neutral-400">
        {search.offline && (
          <span className="mr-2 inline-flex items-center gap-1">
            <CloudOff size={12} aria-hidden /> Offline: searching the tasks this device has stored.
          </span>
        )}
        {status}
      </p>
      <div
        id={listId}
        role="listbox"
        aria-label={label}
        className="thin-scrollbar -mx-1 overflow-y-auto px-1"
      >
        {shownCommands.length > 0 && (
          <div role="group" aria-label="Commands">
            <div
              aria-hidden
              className="px-3 pt-1 pb-0.5 text-xs font-medium text-neutral-600 dark:text-neutral-400"
            >
              Commands
            </div>
            {options
              .filter((o) => o.kind === 'command')
              .map((o) => optionView(o, <span className="flex-1">{o.command.label}</span>))}
          </div>
        )}
        {groups.map((g) => (
          <div key={g.group} role="group" aria-label={g.group}>
            <div
              aria-hidden
              className="px-3 pt-2 pb-0.5 text-xs font-medium text-neutral-600 dark:text-neutral-400"
            >
              {g.group}
            </div>
            {g.hits.map((hit) => {
              const option = options.find((o) => o.kind === 'hit' && o.hit === hit)!;
              return optionView(option, <HitView hit={hit} calendar={calendar} />);
            })}
          </div>
        ))}
      </div>
    </Dialog>
  );
}
