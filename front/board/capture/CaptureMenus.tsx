// The capture bar's two pop-up choices: the task type and the category.
import { useState, type ReactNode } from 'react';
import { Tag } from 'lucide-react';
import { categoryIcon, type Category } from '../../account';
import { Menu, MenuRow } from '../../ui';
import { TASK_TYPES, taskTypeInfo } from '../taskTypes';
import type { TaskType } from '../types';

export const control =
  'flex size-11 shrink-0 items-center justify-center rounded-lg border sm:size-9 transition-colors';
export const idle =
  'border-neutral-200 text-neutral-500 hover:bg-neutral-100 dark:border-neutral-700 dark:text-neutral-400 dark:hover:bg-neutral-800';
const chosenStyle = 'border-blue-300 accent-tint dark:border-blue-900';

/** The menu with its opening button, which shows the current choice. */
function ChoiceMenu({
  up,
  title,
  label,
  highlighted,
  icon,
  children,
}: {
  up: boolean;
  title: string;
  label: string;
  highlighted: boolean;
  icon: ReactNode;
  children: (close: () => void) => ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const close = () => setOpen(false);
  return (
    <Menu
      open={open}
      onClose={close}
      up={up}
      className="max-sm:order-2"
      button={
        <button
          type="button"
          onClick={() => setOpen((o) => !o)}
          title={title}
          aria-label={label}
          aria-haspopup="menu"
          aria-expanded={open}
          className={`${control} ${highlighted ? chosenStyle : idle}`}
        >
          {icon}
        </button>
      }
    >
      {children(close)}
    </Menu>
  );
}

export function TypeMenu({
  value,
  onChange,
  up,
}: {
  value: TaskType;
  onChange: (type: TaskType) => void;
  up: boolean;
}) {
  const info = taskTypeInfo(value);
  return (
    <ChoiceMenu
      up={up}
      title={info.label}
      label={`Task type: ${info.label}`}
      highlighted={false}
      icon={<info.Icon size={18} aria-hidden />}
    >
      {(close) =>
        TASK_TYPES.map((t) => (
          <MenuRow
            key={t.value}
            chosen={t.value === value}
            onChoose={() => {
              onChange(t.value);
              close();
            }}
          >
            <t.Icon size={16} aria-hidden /> {t.label}
          </MenuRow>
        ))
      }
    </ChoiceMenu>
  );
}

export function CategoryMenu({
  categories,
  value,
  onChange,
  up,
}: {
  categories: Category[];
  value: number | null;
  onChange: (id: number | null) => void;
  up: boolean;
}) {
  const category = categories.find((c) => c.id === value) ?? null;
  const CategoryIcon = category ? categoryIcon(category.icon) : Tag;
  return (
    <ChoiceMenu
      up={up}
      title={category ? category.name : 'Category'}
      label={category ? `Category: ${category.name}` : 'Set category'}
      highlighted={category !== null}
      icon={<CategoryIcon size={18} aria-hidden />}
    >
      {(close) => {
        const choose = (id: number | null) => {
          onChange(id);
          close();
        };
        return (
          <>
            <MenuRow chosen={value === null} onChoose={() => choose(null)}>
              <Tag size={16} aria-hidden /> None
            </MenuRow>
            {categories.map((c) => {
              const Icon = categoryIcon(c.icon);
              return (
                <MenuRow key={c.id} chosen={c.id === value} onChoose={() => choose(c.id)}>
                  <Icon size={16} aria-hidden />
                  <span dir="auto" className="truncate">
                    {c.name}
                  </span>
                </MenuRow>
              );
            })}
          </>
        );
      }}
    </ChoiceMenu>
  );
}
