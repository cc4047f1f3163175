import { useEffect, useState } from 'react';
import { Download } from 'lucide-react';
import { isDesktopHost } from '../platform';
import { serviceClient } from '../service';

/** How long "Saved to …" stays. */
const SAVED_MS = 6000;

/** In the desktop app the host saves the file through the system's save dialog and then says
 *  where it went (or that it failed): the word the page shows. */
function useDesktopSaved(onFailed: () => void): string | null {
  const [saved, setSaved] = useState<string | null>(null);
  useEffect(() => {
    if (!isDesktopHost()) return;
    const heard = (event: Event) => {
      const detail = (event as CustomEvent<{ path?: unknown; error?: unknown } | null>).detail;
      if (typeof detail?.path === 'string') setSaved(`Saved to ${detail.path}`);
      else if (typeof detail?.error === 'string') onFailed();
    };
    window.addEventListener('quorvia:saved', heard);
    return () => window.removeEventListener('quorvia:saved', heard);
  }, [onFailed]);
  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(null), SAVED_MS);
    return () => clearTimeout(timer);
  }, [saved]);
  return saved;
}

const SAVE_FAILED = "Couldn't save the file. Try again.";

/** The local date as YYYY-MM-DD, for file names: the user's own day, not UTC's. */
export function localDateStamp(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function saveFile(name: string, type: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The click starts the download synchronously; the address can go once it has been taken.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

const EXPORTS = {
  json: {
    path: '/export',
    file: (stamp: string) => `quorvia-export-${stamp}.json`,
    type: 'application/json',
    text: (body: unknown) => JSON.stringify(body, null, 2),
  },
  ics: {
    path: '/export.ics',
    file: (stamp: string) => `quorvia-tasks-${stamp}.ics`,
    type: 'text/calendar',
    text: (body: unknown) => (typeof body === 'string' ? body : ''),
  },
} as const;

export function ExportBlock() {
  const [busy, setBusy] = useState<keyof typeof EXPORTS | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [failed] = useState(() => () => setError(SAVE_FAILED));
  const saved = useDesktopSaved(failed);

  const download = async (kind: keyof typeof EXPORTS) => {
    const spec = EXPORTS[kind];
    setError(null);
    setBusy(kind);
    try {
      const body = await serviceClient.get<unknown>(spec.path);
      saveFile(spec.file(localDateStamp()), spec.type, spec.text(body));
    } catch {
      setError("Couldn't export your data. Try again.");
    } finally {
      setBusy(null);
    }
  };

  const button =
    'flex h-11 w-full items-center justify-center gap-2 rounded-lg border sm:flex-1 border-neutral-200 text-sm font-medium text-neutral-700 disabled:opacity-50 sm:h-9 dark:border-neutral-700 dark:text-neutral-200';
  return (
    <section className="card" aria-labelledby="export-label">
      <h2 id="export-label" className="text-sm font-medium">
        Export your data
      </h2>
      <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400">
        Everything you keep here in one file; open tasks with a day also as a calendar. Vault
        entries stay sealed.
      </p>
      <div className="mt-3 flex flex-col gap-2 sm:flex-row">
        <button
          type="button"
          disabled={busy !== null}
          onClick={() => void download('json')}
          className={button}
        >
          <Download size={16} aria-hidden />
          {busy === 'json' ? 'Preparing…' : 'All data (JSON)'}
        </button>
        <button
          type="button"
          disabled={busy !== null}
          onClick={() => void download('ics')}
          className={button}
        >
          <Download size={16} aria-hidden />
          {busy === 'ics' ? 'Preparing…' : 'Calendar (.ics)'}
        </button>
      </div>
      {saved && (
        <p
          className="mt-2 text-xs break-all text-green-700 dark:text-green-400"
          role="status"
          dir="auto"
        >
          {saved}
        </p>
      )}
      {error && (
        <p className="mt-2 text-xs text-red-600 dark:text-red-400" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
