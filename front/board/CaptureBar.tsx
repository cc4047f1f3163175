import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Star, Tag } from 'lucide-react';
import { categoryIcon, type Category } from '../account';
import { queryKeys, serviceClient } from '../service';
import type { NewTask } from './actions';
import { dayLabel, isToday, todayKey, type CalendarChoice } from './calendar';
import { TASK_TYPES, taskTypeInfo } from './taskTypes';
import type { BoardDay, TaskType } from './types';

const INBOX = 'inbox';

export function useCategories(): Category[] {
  const { data } = useQuery({
    queryKey: queryKeys.categories(),
    queryFn: () => serviceClient.get<Category[]>('/categories'),
  });
  return Array.isArray(data) ? data : [];
}

/** A pop-up list under or over its button; a press anywhere outside closes it. */
function Menu({
  open,
  onClose,
  up,
  button,
  children,
}: {
  open: boolean;
  onClose: () => void;
  up: boolean;
  button: ReactNode;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('pointerdown', onPress);
    return () => document.removeEventListener('pointerdown', onPress);
  }, [open, onClose]);
  return (
    <div ref={box} className="relative max-sm:order-2">
      {button}
      {open && (
        <div
          role="menu"
          className={`absolute left-0 z-40 min-w-44 rounded-xl border border-neutral-200 bg-white p-1 shadow-lg dark:border-neutral-800 dark:bg-neutral-900 ${
            up ? 'bottom-full mb-1' : 'top-full mt-1'
          }`}
        >
          {children}
        </div>
      )}
    </div>
  );
}

function MenuRow({
  chosen,
  onChoose,
  children,
}: {
  chosen: boolean;
  onChoose: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="menuitemradio"
      aria-checked={chosen}
      onClick={onChoose}
      className={`flex h-11 w-full items-center gap-2 rounded-lg px-3 text-left text-sm sm:h-9 ${
        chosen
          ? 'accent-tint font-medium'
          : 'text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800'
      }`}
    >
      {children}
    </button>
  );
}

const control =
  'flex size-11 shrink-0 items-center justify-center rounded-lg border sm:size-9 transition-colors';
const idle =
  'border-neutral-200 text-neutral-500 hover:bg-neutral-100 dark:border-neutral-700 dark:text-neutral-400 dark:hover:bg-neutral-800';
const chosenStyle = 'border-blue-300 accent-tint dark:border-blue-900';

export function CaptureBar({
  days,
  calendar,
  defaultDay,
  onCreate,
  menusUp,
}: {
  days: BoardDay[];
  calendar: CalendarChoice;
  defaultDay: string | null;
  onCreate: (task: NewTask) => void;
  menusUp: boolean;
}) {
  const categories = useCategories();
  const [text, setText] = useState('');
  const [dayChoice, setDayChoice] = useState<string>(defaultDay ?? todayKey());
  const [important, setImportant] = useState(false);
  const [type, setType] = useState<TaskType>('TASK');
  const [categoryId, setCategoryId] = useState<number | null>(null);
  const [typeOpen, setTypeOpen] = useState(false);
  const [categoryOpen, setCategoryOpen] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const submit = () => {
    const title = text.trim();
    if (!title) return;
    onCreate({
      title,
      day: dayChoice === INBOX ? null : dayChoice,
      isImportant: important,
      type,
      categoryId,
    });
    setText('');
    setImportant(false);
    setType('TASK');
    setCategoryId(null);
  };

  const typeInfo = taskTypeInfo(type);
  const category = categories.find((c) => c.id === categoryId) ?? null;
  const CategoryIcon = category ? categoryIcon(category.icon) : Tag;
  const listed = days.some((d) => d.date.slice(0, 10) === dayChoice);

  return (
    <form
      className="flex flex-wrap items-center gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <input
        ref={input}
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Capture a thought before it slips away…"
        aria-label="Capture a thought"
        dir="auto"
        className="field h-11 w-full min-w-0 bg-white sm:h-9 sm:w-auto sm:flex-1 dark:bg-neutral-900"
      />
      <Menu
        open={typeOpen}
        onClose={() => setTypeOpen(false)}
        up={menusUp}
        button={
          <button
            type="button"
            onClick={() => setTypeOpen((o) => !o)}
            title={typeInfo.label}
            aria-label={`Task type: ${typeInfo.label}`}
            aria-haspopup="menu"
            aria-expanded={typeOpen}
            className={`${control} ${idle}`}
          >
            <typeInfo.Icon size={18} aria-hidden />
          </button>
        }
      >
        {TASK_TYPES.map((t) => (
          <MenuRow
            key={t.value}
            chosen={t.value === type}
            onChoose={() => {
              setType(t.value);
              setTypeOpen(false);
            }}
          >
            <t.Icon size={16} aria-hidden /> {t.label}
          </MenuRow>
        ))}
      </Menu>
      {categories.length > 0 && (
        <Menu
          open={categoryOpen}
          onClose={() => setCategoryOpen(false)}
          up={menusUp}
          button={
            <button
              type="button"
              onClick={() => setCategoryOpen((o) => !o)}
              title={category ? category.name : 'Category'}
              aria-label={category ? `Category: ${category.name}` : 'Set category'}
              aria-haspopup="menu"
              aria-expanded={categoryOpen}
              className={`${control} ${category ? chosenStyle : idle}`}
            >
              <CategoryIcon size={18} aria-hidden />
            </button>
          }
        >
          <MenuRow
            chosen={categoryId === null}
            onChoose={() => {
              setCategoryId(null);
              setCategoryOpen(false);
            }}
          >
            <Tag size={16} aria-hidden /> None
          </MenuRow>
          {categories.map((c) => {
            const Icon = categoryIcon(c.icon);
            return (
              <MenuRow
                key={c.id}
                chosen={c.id === categoryId}
                onChoose={() => {
                  setCategoryId(c.id);
                  setCategoryOpen(false);
                }}
              >
                <Icon size={16} aria-hidden />
                <span dir="auto" className="truncate">
                  {c.name}
                </span>
              </MenuRow>
            );
          })}
        </Menu>
      )}
      <select
        value={dayChoice}
        onChange={(e) => setDayChoice(e.target.value)}
        aria-label="Day"
        className="field h-11 min-w-0 flex-1 bg-white pr-8 max-sm:order-1 max-sm:basis-full sm:h-9 sm:w-48 sm:flex-none dark:bg-neutral-900"
      >
        <option value={INBOX}>Inbox (decide later)</option>
        {days.map((d) => {
          const key = d.date.slice(0, 10);
          return (
            <option key={key} value={key}>
              {dayLabel(key, calendar)}
              {isToday(key) ? ' (today)' : ''}
            </option>
          );
        })}
        {!listed && dayChoice !== INBOX && (
          // No week loaded yet: the held day still shows what a capture would be filed under.
          <option value={dayChoice}>
            {dayLabel(dayChoice, calendar)}
            {isToday(dayChoice) ? ' (today)' : ''}
          </option>
        )}
      </select>
      <button
        type="button"
        onClick={() => setImportant((v) => !v)}
        title="Mark as important"
        aria-label="Mark as important"
        aria-pressed={important}
        className={`${control} max-sm:order-2 ${
          important
            ? 'border-amber-300 bg-amber-50 text-amber-500 dark:border-amber-900 dark:bg-amber-950/30'
            : idle
        }`}
      >
        <Star size={18} fill={important ? 'currentColor' : 'none'} aria-hidden />
      </button>
      <button
        type="submit"
        className="btn-primary h-11 px-5 text-sm max-sm:order-2 max-sm:flex-1 sm:h-9"
      >
        Add
      </button>
    </form>
  );
}
