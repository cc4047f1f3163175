// The task's small steps: tick, rename, remove, add, and the AI breakdown when offered.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Check, ListChecks, Plus, WandSparkles, X } from 'lucide-react';
import { queryKeys, serviceClient } from '../../service';
import { useBoard } from '../context';
import type { AiStatus, Task, TaskStep } from '../types';
import { sectionTitle } from './sheetStyles';

function useAiConfigured(): boolean {
  const { data } = useQuery({
    queryKey: queryKeys.aiStatus(),
    queryFn: () => serviceClient.get<AiStatus>('/tasks/ai/status'),
    // Read once: whether the service has an AI provider does not change while it runs.
    staleTime: Infinity,
    retry: false,
  });
  return data?.configured === true;
}

function StepRow({ task, step }: { task: Task; step: TaskStep }) {
  const { actions } = useBoard();
  const [title, setTitle] = useState(step.title);
  const path = `/steps/${step.id}`;
  return (
    <li className="flex items-center gap-2">
      <button
        type="button"
        aria-label={step.done ? 'Mark step as not done' : 'Mark step as done'}
        onClick={() =>
          void actions.taskRequest(task, 'update_step', 'PATCH', path, { done: !step.done })
        }
        className={`flex size-5 shrink-0 items-center justify-center rounded-full border-2 ${
          step.done
            ? 'border-emerald-500 bg-emerald-500 text-white'
            : 'border-neutral-300 dark:border-neutral-600'
        }`}
      >
        {step.done && <Check size={12} strokeWidth={3} aria-hidden />}
      </button>
      <input
        value={title}
        aria-label="Step"
        dir="auto"
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && e.currentTarget.blur()}
        onBlur={() => {
          const trimmed = title.trim();
          if (trimmed && trimmed !== step.title)
            void actions.taskRequest(task, 'update_step', 'PATCH', path, { title: trimmed });
          else setTitle(step.title);
        }}
        className={`min-w-0 flex-1 rounded border border-transparent bg-transparent px-1 py-1 text-sm outline-none focus:border-blue-400 ${
          step.done ? 'text-neutral-400 line-through' : 'text-neutral-800 dark:text-neutral-100'
        }`}
      />
      <button
        type="button"
        aria-label="Remove step"
        onClick={() => void actions.taskRequest(task, 'remove_step', 'DELETE', path)}
        className="flex size-7 items-center justify-center rounded-full text-neutral-400 hover:bg-neutral-100 dark:hover:bg-neutral-800"
      >
        <X size={14} aria-hidden />
      </button>
    </li>
  );
}

export function StepsSection({ task }: { task: Task }) {
  const { actions } = useBoard();
  const ai = useAiConfigured();
  const [text, setText] = useState('');
  const [breaking, setBreaking] = useState(false);
  const steps = task.steps ?? [];

  const add = async () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    if (await actions.taskRequest(task, 'add_step', 'POST', '/steps', { title: trimmed }))
      setText('');
  };
  const breakDown = async () => {
    setBreaking(true);
    await actions.taskRequest(task, 'breakdown', 'POST', '/breakdown');
    setBreaking(false);
  };

  return (
    <section className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <h3 className={sectionTitle}>
          <ListChecks size={14} aria-hidden /> Steps
        </h3>
        {ai && (
          <button
            type="button"
            disabled={breaking}
            onClick={() => void breakDown()}
            className="flex items-center gap-1 text-xs font-medium text-blue-600 hover:underline disabled:opacity-60 dark:text-blue-400"
          >
            <WandSparkles size={14} aria-hidden />
            {breaking ? 'Breaking down…' : 'Break down with AI'}
          </button>
        )}
      </div>
      {steps.length > 0 && (
        <ul className="flex flex-col gap-1">
          {steps.map((step) => (
            // Keyed by title too, so a renamed step's field takes the service's text.
            <StepRow key={`${step.id}:${step.title}`} task={task} step={step} />
          ))}
        </ul>
      )}
      <div className="flex items-center gap-2">
        <input
          value={text}
          placeholder="Add a small step…"
          dir="auto"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && void add()}
          className="field min-w-0 flex-1 text-sm"
        />
        <button
          type="button"
          aria-label="Add step"
          onClick={() => void add()}
          className="flex size-9 items-center justify-center rounded-full border border-neutral-200 text-neutral-600 hover:bg-neutral-100 dark:border-neutral-700 dark:text-neutral-300 dark:hover:bg-neutral-800"
        >
          <Plus size={16} aria-hidden />
        </button>
      </div>
    </section>
  );
}
