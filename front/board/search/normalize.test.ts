import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { findMatches, normaliseSearchText } from './normalize';

// The service's table of cases: both normalisers must answer each the same.
const cases = JSON.parse(
  readFileSync(
    resolve(dirname(fileURLToPath(import.meta.url)), '../../../server/domain/search_cases.json'),
    'utf8',
  ),
) as { text: string; normalised: string }[];

describe('search normaliser', () => {
  it.each(cases)('the service’s case %#: $text', ({ text, normalised }) => {
    expect(normaliseSearchText(text)).toBe(normalised);
  });

  it.each([
    // Arabic letter forms typed, Persian stored: the range covers the stored word.
    ['خرید کتاب', 'كتاب', [[5, 9]]],
    // A dropped mark inside the match is inside the range; one around it is not.
    ['می‌خواهم', 'میخو', [[0, 5]]],
    ['کـــتاب نو', 'کتاب', [[0, 7]]],
    // A whitespace run matched by one space covers the whole run.
    ['a  \tb', 'a b', [[0, 5]]],
    // Outside the basic plane: ranges are UTF-16 units, as the page slices.
    [
      '🎉 Party 🎉 party',
      'party',
      [
        [3, 8],
        [12, 17],
      ],
    ],
    ['Call Mom', 'xyz', []],
  ])('marks %s for %s', (text, query, ranges) => {
    const found = findMatches(text, normaliseSearchText(query));
    expect(found.map((r) => [r.start, r.end])).toEqual(ranges);
    for (const r of found) {
      expect(normaliseSearchText(text.slice(r.start, r.end))).toBe(normaliseSearchText(query));
    }
  });
});
