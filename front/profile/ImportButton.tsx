// Bringing a downloaded file back: pick it, see what it would add, confirm, watch it run.
import { useRef, useState } from 'react';
import { Upload } from 'lucide-react';
import { queryClient, queryKeys, serviceClient, serviceErrorText } from '../service';
import { Dialog } from '../ui';

export interface ImportSummary {
  tasks: number;
  categories: number;
  vaultItems: number;
}

const count = (list: unknown) => (Array.isArray(list) ? list.length : 0);

/** What a file would add, as far as its shape shows; the service checks it fully. */
export function summariseImport(file: unknown): ImportSummary {
  const f = (file ?? {}) as { tasks?: unknown; categories?: unknown; vault?: { items?: unknown } };
  return {
    tasks: count(f.tasks),
    categories: count(f.categories),
    vaultItems: count(f.vault?.items),
  };
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function importQuestion(s: ImportSummary): string {
  return `Add ${plural(s.tasks, 'task', 'tasks')}, ${plural(s.categories, 'category', 'categories')} and ${plural(s.vaultItems, 'vault item', 'vault items')} to this account?`;
}

interface Picked {
  body: unknown;
  summary: ImportSummary;
  /** One key per picked file: a retry after a lost answer cannot import it twice. */
  key: string;
}

type State =
  | { step: 'idle' }
  | { step: 'confirm'; picked: Picked }
  | { step: 'running' }
  | { step: 'done'; text: string; failed: boolean };

export function ImportButton({ className }: { className: string }) {
  const input = useRef<HTMLInputElement>(null);
  const [state, setState] = useState<State>({ step: 'idle' });

  const pick = async (file: File | undefined) => {
    if (!file) return;
    let body: unknown;
    try {
      body = JSON.parse(await file.text());
    } catch {
      setState({ step: 'done', text: "This file isn't valid JSON.", failed: true });
      return;
    }
    setState({
      step: 'confirm',
      picked: { body, summary: summariseImport(body), key: crypto.randomUUID() },
    });
  };

  const run = async (picked: Picked) => {
    setState({ step: 'running' });
    try {
      const added = await serviceClient.post<{ tasks?: number }>('/import', picked.body, {
        headers: { 'Idempotency-Key': picked.key },
      });
      const tasks = typeof added?.tasks === 'number' ? added.tasks : picked.summary.tasks;
      setState({
        step: 'done',
        text: `Imported ${plural(tasks, 'task', 'tasks')}.`,
        failed: false,
      });
      for (const key of [
        queryKeys.weeks(),
        queryKeys.inbox(),
        queryKeys.categories(),
        queryKeys.vaultStatus(),
        queryKeys.vaultItems(),
      ])
        void queryClient.invalidateQueries({ queryKey: key });
    } catch (error) {
      setState({
        step: 'done',
        text: serviceErrorText(error, "Couldn't import the file. Try again."),
        failed: true,
      });
    }
  };

  const cancel = () => setState({ step: 'idle' });
  return (
    <>
      <button
        type="button"
        disabled={state.step === 'running' || state.step === 'confirm'}
        onClick={() => input.current?.click()}
        className={className}
      >
        <Upload size={16} aria-hidden />
        Import data (JSON)
      </button>
      <input
        ref={input}
        type="file"
        accept="application/json,.json"
        aria-label="File to import"
        className="hidden"
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Cleared, so picking the same file again is noticed.
          e.target.value = '';
          void pick(file);
        }}
      />
      {state.step === 'confirm' && (
        <Dialog label="Import data" onClose={cancel}>
          <p className="text-sm text-neutral-800 dark:text-neutral-100">
            {importQuestion(state.picked.summary)}
          </p>
          <div className="mt-4 flex justify-end gap-2">
            <button type="button" onClick={cancel} className="btn-quiet h-11 px-4 text-sm sm:h-9">
              Cancel
            </button>
            <button
              type="button"
              onClick={() => void run(state.picked)}
              className="btn-primary h-11 px-4 text-sm sm:h-9"
            >
              Import
            </button>
          </div>
        </Dialog>
      )}
      {state.step === 'running' && (
        <div
          role="status"
          className="mt-2 basis-full text-xs text-neutral-600 dark:text-neutral-300"
        >
          Importing…
          <div
            role="progressbar"
            aria-label="Importing"
            className="mt-1 h-1 overflow-hidden rounded-full bg-neutral-200 dark:bg-neutral-700"
          >
            <div className="h-full w-1/3 animate-pulse rounded-full bg-blue-500" />
          </div>
        </div>
      )}
      {state.step === 'done' && (
        <p
          role={state.failed ? 'alert' : 'status'}
          dir="auto"
          className={`mt-2 basis-full text-xs ${state.failed ? 'text-red-600 dark:text-red-400' : 'text-emerald-700 dark:text-emerald-400'}`}
        >
          {state.text}
        </p>
      )}
    </>
  );
}
