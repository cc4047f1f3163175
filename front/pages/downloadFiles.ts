// The download page's file buttons follow what the site really serves: the stored page has
// every file card hidden, and this shows the ones whose file /downloads/index.json lists, with
// its size and SHA-256. No file, no button: one that led to "not found" would be a failure
// dressed as success. Runs without React (the stored page ships without it) and with it.
// The service's barrel would bring its client and cache: only where it lives is needed here.
// eslint-disable-next-line no-restricted-imports
import { apiBase } from '../service/config';

export interface DownloadFile {
  name: string;
  size: number;
  sha256: string;
}

/** Which listed file each card offers. */
export const DOWNLOAD_MATCHERS: Record<string, (name: string) => boolean> = {
  linux: (name) => /^quorvia_[0-9][^_/]*_amd64\.deb$/.test(name),
  windows: (name) => name === 'Quorvia-windows-setup.exe',
  android: (name) => name === 'Quorvia-android.apk',
};

/** Where the service serves the files: beside its API (the desktop app's pages live elsewhere). */
export function downloadsBase(): string {
  return apiBase().replace(/\/api$/, '') + '/downloads';
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

function listed(value: unknown): DownloadFile[] {
  const files = (value as { files?: unknown } | null)?.files;
  if (!Array.isArray(files)) return [];
  return files.filter(
    (f): f is DownloadFile =>
      typeof f === 'object' &&
      f !== null &&
      typeof (f as DownloadFile).name === 'string' &&
      typeof (f as DownloadFile).size === 'number' &&
      typeof (f as DownloadFile).sha256 === 'string',
  );
}

/** Builds a system may warn about (no code-signing certificate), by card. */
const UNSIGNED: Record<string, string> = { windows: 'Windows', android: 'Android' };

/** The footnote's warning, naming only the unsigned builds on offer; null when there are none. */
export function unsignedNote(offered: readonly string[]): string | null {
  const names = offered.flatMap((kind) => UNSIGNED[kind] ?? []);
  if (names.length === 0) return null;
  const subject =
    names.length === 1 ? `The ${names[0]} build is` : `${names.join(' and ')} builds are`;
  return `${subject} unsigned — your OS/browser may show a warning before letting you install. That's normal for a small independent app.`;
}

/** Shows the cards under root whose file exists; the others stay hidden. */
export async function showDownloadFiles(root: ParentNode = document): Promise<void> {
  const cards = root.querySelectorAll<HTMLElement>('[data-download]');
  if (cards.length === 0) return;
  let files: DownloadFile[] = [];
  try {
    const answer = await fetch(`${downloadsBase()}/index.json`, {
      headers: { Accept: 'application/json' },
    });
    if (answer.ok) files = listed(await answer.json());
  } catch {
    // No list, no buttons.
  }
  const offered: string[] = [];
  for (const card of cards) {
    const matches = DOWNLOAD_MATCHERS[card.dataset.download ?? ''];
    // The newest version when several are there: names sort by version within a kind.
    const file = matches ? files.filter((f) => matches(f.name)).at(-1) : undefined;
    card.hidden = !file;
    if (!file) continue;
    offered.push(card.dataset.download ?? '');
    const link = card.querySelector<HTMLAnchorElement>('a[data-download-link]');
    if (link) {
      link.href = `${downloadsBase()}/${encodeURIComponent(file.name)}`;
      link.setAttribute('download', file.name);
    }
    const size = card.querySelector('[data-download-size]');
    if (size) size.textContent = `${file.name} · ${sizeText(file.size)}`;
    const sum = card.querySelector('[data-download-sha256]');
    if (sum) sum.textContent = `SHA-256: ${file.sha256}`;
  }
  const note = root.querySelector<HTMLElement>('[data-unsigned-note]');
  if (note) {
    const text = unsignedNote(offered);
    note.hidden = text === null;
    note.textContent = text ?? '';
  }
}
