// The task's history, read only while the list is open.
import { useQuery } from '@tanstack/react-query';
import { momentLabel } from '../../ui';
import { queryKeys, serviceClient } from '../../service';
import { useBoard } from '../context';
import { historyLabel, type Task, type TaskHistoryEntry } from '../types';

export function HistoryList({ task }: { task: Task }) {
  const { calendar } = useBoard();
  const { data, isPending } = useQuery({
    queryKey: queryKeys.taskHistory(task.uid),
    queryFn: () => serviceClient.get<TaskHistoryEntry[]>(`/tasks/${task.uid}/history`),
    enabled: task.id > 0,
  });
  let content;
  if (isPending) content = <p>Loading…</p>;
  else if (!data || data.length === 0) content = <p>No history yet</p>;
  else
    content = (
      <ul className="flex flex-col gap-1">
        {data.map((entry) => (
          <li key={entry.id}>
            {historyLabel(entry.action)}
            {entry.details ? ` — ${entry.details}` : ''} · {momentLabel(entry.created_at, calendar)}
          </li>
        ))}
      </ul>
    );
  return (
    <div className="ml-2 border-l-2 border-neutral-200 pl-3 text-xs text-neutral-600 dark:border-neutral-700 dark:text-neutral-300">
      {content}
    </div>
  );
}
