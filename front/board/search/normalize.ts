// The board's copy of the service's search normaliser, for searching stored copies offline.
// Both are held to one table of cases (server/domain/search_cases.json).

/** A range in the original text, in UTF-16 code units (what `String.slice` takes). */
export interface TextRange {
  start: number;
  end: number;
}

// Zero-width marks, tatweel and the Arabic diacritics: dropped, they never split a word.
function dropped(c: number): boolean {
  return (
    c === 0x200b ||
    c === 0x200c ||
    c === 0x200d ||
    c === 0xfeff ||
    c === 0x0640 ||
    (c >= 0x064b && c <= 0x065f) ||
    c === 0x0670
  );
}

const LETTERS: Record<number, number> = {
  0x064a: 0x06cc, // ي → ی
  0x0649: 0x06cc, // ى → ی
  0x0626: 0x06cc, // ئ → ی
  0x0643: 0x06a9, // ك → ک
  0x0629: 0x0647, // ة → ه
  0x0623: 0x0627, // أ → ا
  0x0625: 0x0627, // إ → ا
  0x0622: 0x0627, // آ → ا
  0x0671: 0x0627, // ٱ → ا
  0x0624: 0x0648, // ؤ → و
};

function fold(ch: string): string {
  const c = ch.codePointAt(0)!;
  const letter = LETTERS[c];
  if (letter !== undefined) return String.fromCodePoint(letter);
  if (c >= 0x06f0 && c <= 0x06f9) return String(c - 0x06f0);
  if (c >= 0x0660 && c <= 0x0669) return String(c - 0x0660);
  if (c === 0x130) return 'i';
  // Simple lower case only: a letter whose lower case is longer (none the service folds) stays.
  const lower = ch.toLowerCase();
  return [...lower].length === 1 ? lower : ch;
}

const SPACE = /\s/u;

/** The normalised text, and for each of its UTF-16 units the range of the original it stands for. */
export function normaliseMapped(text: string): { text: string; source: TextRange[] } {
  let out = '';
  const source: TextRange[] = [];
  let unit = 0;
  let inSpace = false;
  for (const ch of text) {
    const from = { start: unit, end: unit + ch.length };
    unit += ch.length;
    const c = ch.codePointAt(0)!;
    if (dropped(c)) continue;
    if (SPACE.test(ch)) {
      // One space stands for the whole run.
      if (inSpace) source[source.length - 1]!.end = from.end;
      else {
        out += ' ';
        source.push(from);
      }
      inSpace = true;
      continue;
    }
    inSpace = false;
    const folded = fold(ch);
    out += folded;
    for (let i = 0; i < folded.length; i++) source.push(from);
  }
  return { text: out, source };
}

export function normaliseSearchText(text: string): string {
  return normaliseMapped(text).text;
}

/** Where the normalised query occurs in the text, as ranges of the original text. */
export function findMatches(text: string, normalisedQuery: string, max = 8): TextRange[] {
  const ranges: TextRange[] = [];
  if (normalisedQuery === '') return ranges;
  const mapped = normaliseMapped(text);
  let at = 0;
  while (ranges.length < max) {
    at = mapped.text.indexOf(normalisedQuery, at);
    if (at < 0) break;
    const last = at + normalisedQuery.length - 1;
    ranges.push({ start: mapped.source[at]!.start, end: mapped.source[last]!.end });
    at += normalisedQuery.length;
  }
  return ranges;
}
