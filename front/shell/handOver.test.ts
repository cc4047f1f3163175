import { afterEach, describe, expect, it } from 'vitest';
import { inAppPath } from './handOver';

afterEach(() => {
  document.body.innerHTML = '';
});

/** Clicks `target` (or the first link's icon) of a page holding one link. */
function click(link: string, init: MouseEventInit = {}, onIcon = false): string | null {
  document.body.innerHTML = `<main>${link}<p>text</p></main>`;
  const anchor = document.querySelector('a');
  const target = onIcon ? anchor!.querySelector('svg')! : (anchor ?? document.querySelector('p')!);
  let path: string | null = 'not clicked';
  document.addEventListener('click', (e) => (path = inAppPath(e)), { once: true });
  target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ...init }));
  return path;
}

describe('inAppPath', () => {
  it.each<[string, string, MouseEventInit, string | null]>([
    ['a page of the app', '<a href="/auth">Get started</a>', {}, '/auth'],
    ['its query and fragment', '<a href="/app?add=1#top">Open</a>', {}, '/app?add=1#top'],
    ['the home page', '<a href="/">Back</a>', {}, '/'],
    ['an installer beside the pages', '<a href="/downloads/Q-setup.exe">Download</a>', {}, null],
    ['another site', '<a href="https://example.org/auth">Elsewhere</a>', {}, null],
    ['a new tab', '<a href="/auth" target="_blank">Get started</a>', {}, null],
    ['a download link', '<a href="/terms" download>Terms</a>', {}, null],
    ['with ctrl held', '<a href="/auth">Get started</a>', { ctrlKey: true }, null],
    ['with shift held', '<a href="/auth">Get started</a>', { shiftKey: true }, null],
    ['the middle button', '<a href="/auth">Get started</a>', { button: 1 }, null],
  ])('%s', (_name, link, init, expected) => {
    expect(click(link, init)).toBe(expected);
  });

  it('follows a click on a link’s icon to the link', () => {
    expect(click('<a href="/dl"><svg><path d="M0 0"/></svg>Download</a>', {}, true)).toBe('/dl');
  });

  it('ignores clicks outside links and clicks already handled', () => {
    expect(click('<span>no link</span>')).toBeNull();
    document.body.innerHTML = '<a href="/auth">Get started</a>';
    let path: string | null = 'not clicked';
    document.addEventListener('click', (e) => (path = inAppPath(e)), { once: true });
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    event.preventDefault();
    document.querySelector('a')!.dispatchEvent(event);
    expect(path).toBeNull();
  });
});
