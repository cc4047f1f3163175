import { TaskCard } from './card';
import type { Task } from './types';

/** Tasks without a day. Its list scrolls inside a capped height so the day stays in view. */
export function InboxSection({ tasks }: { tasks: Task[] }) {
  if (tasks.length === 0) return null;
  return (
    <section
      aria-label="Inbox"
      className="shrink-0 rounded-2xl border border-dashed border-neutral-300 p-3 dark:border-neutral-700"
    >
      <h2 className="mb-2 text-xs font-semibold text-neutral-500 dark:text-neutral-400">
        Inbox — not scheduled yet
      </h2>
      <ul className="thin-scrollbar -mx-1 flex max-h-[min(30vh,16rem)] flex-col gap-2 overflow-y-auto px-1 py-0.5">
        {tasks.map((t) => (
          <TaskCard key={t.uid} task={t} />
        ))}
      </ul>
    </section>
  );
}
