import type { ReactNode } from 'react';
import type { TextRange } from './normalize';

/** The text with each range in a <mark>. Ranges come sorted and apart, as both searches give them. */
export function Marked({ text, ranges }: { text: string; ranges: TextRange[] }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const r of ranges) {
    if (r.start < at || r.end > text.length) continue;
    if (r.start > at) parts.push(text.slice(at, r.start));
    parts.push(
      <mark key={r.start} className="rounded-sm bg-amber-200 text-inherit dark:bg-amber-700/60">
        {text.slice(r.start, r.end)}
      </mark>,
    );
    at = r.end;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}
