// The task's reminder: shown, cancelled, or set from a preset span and saved.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Bell, BellOff } from 'lucide-react';
import { dueText, minutesUntil, momentLabel } from '../../ui';
import { queryKeys, serviceClient } from '../../service';
import { useBoard } from '../context';
import type { Task, TaskReminder } from '../types';
import { REMINDER_PRESETS, localInputToUtc, reminderAfter } from './sheetTime';
import { chip, chipOff, chipOn, sectionTitle } from './sheetStyles';

export function ReminderSection({ task, now }: { task: Task; now: Date }) {
  const { actions, calendar } = useBoard();
  const key = queryKeys.taskReminder(task.uid);
  const { data: reminder } = useQuery({
    queryKey: key,
    queryFn: () => serviceClient.get<TaskReminder | null>(`/tasks/${task.uid}/reminder`),
    enabled: task.id > 0,
    retry: false,
  });
  const [unsaved, setUnsaved] = useState<string | null>(null);
  const [preset, setPreset] = useState<number | null>(null);

  const save = async () => {
    const remindAt = unsaved === null ? null : localInputToUtc(unsaved);
    if (remindAt === null) return;
    const body = { remind_at: remindAt, repeat: 'NONE' };
    if (await actions.taskRequest(task, 'save_reminder', 'POST', '/reminder', body, [key]))
      setUnsaved(null);
  };

  let body;
  if (unsaved !== null) {
    body = (
      <div className="flex flex-col gap-2">
        <div className="flex flex-wrap gap-1.5">
          {REMINDER_PRESETS.map((p) => (
            <button
              key={p.minutes}
              type="button"
              aria-pressed={preset === p.minutes}
              onClick={() => {
                setUnsaved(reminderAfter(new Date(), p.minutes));
                setPreset(p.minutes);
              }}
              className={`${chip} ${preset === p.minutes ? chipOn : chipOff}`}
            >
              {p.label}
            </button>
          ))}
        </div>
        <div className="flex items-center gap-2">
          <p className="min-w-0 flex-1 text-sm text-neutral-700 dark:text-neutral-200">
            Will remind you at {momentLabel(localInputToUtc(unsaved) ?? '', calendar)}
          </p>
          <button
            type="button"
            onClick={() => setUnsaved(null)}
            className="h-9 rounded-lg px-3 text-sm text-neutral-600 dark:text-neutral-300"
          >
            Cancel
          </button>
          <button
            type="button"
            onClick={() => void save()}
            className="h-9 rounded-lg bg-blue-600 px-3 text-sm font-medium text-white hover:bg-blue-700"
          >
            Save
          </button>
        </div>
      </div>
    );
  } else if (reminder && typeof reminder.remind_at === 'string') {
    body = (
      <div className="flex items-center gap-2 rounded-lg bg-blue-50 px-3 py-2 text-sm text-blue-800 dark:bg-blue-950/40 dark:text-blue-200">
        <span className="min-w-0 flex-1">
          {momentLabel(reminder.remind_at, calendar)} ·{' '}
          {dueText(minutesUntil(reminder.remind_at, now))}
        </span>
        <button
          type="button"
          onClick={() =>
            void actions.taskRequest(task, 'cancel_reminder', 'DELETE', '/reminder', undefined, [
              key,
            ])
          }
          className="flex items-center gap-1 text-sm font-medium text-red-600 dark:text-red-400"
        >
          <BellOff size={14} aria-hidden /> Cancel
        </button>
      </div>
    );
  } else {
    body = (
      <button
        type="button"
        onClick={() => {
          setUnsaved(reminderAfter(new Date(), 60));
          setPreset(null);
        }}
        className="flex h-10 w-full items-center justify-center gap-1.5 rounded-lg border border-dashed border-neutral-300 text-sm text-neutral-600 hover:bg-neutral-50 dark:border-neutral-600 dark:text-neutral-300 dark:hover:bg-neutral-800"
      >
        <Bell size={14} aria-hidden /> Set an alarm for this task
      </button>
    );
  }

  return (
    <section className="flex flex-col gap-2">
      <h3 className={sectionTitle}>
        <Bell size={14} aria-hidden /> Reminder
      </h3>
      {body}
    </section>
  );
}
