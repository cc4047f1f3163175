// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DecryptedVaultItem } from './crypto';
import {
  hasArabicScript,
  linkTarget,
  matchesSearch,
  isLinkOrEmpty,
  normaliseLink,
  pressDigit,
  vaultState,
  visibleItems,
} from './view';

const key = {} as CryptoKey;
const item = (id: number, title: string, username: string | null = null): DecryptedVaultItem => ({
  id,
  type: 'SITE',
  title,
  username,
  url: null,
  secret: 's',
  note: null,
});

describe('vaultState', () => {
  it.each([
    [undefined, null, 'loading'],
    [{ set_up: false }, null, 'onboarding'],
    [{ set_up: true }, null, 'locked'],
    [{ set_up: true }, key, 'unlocked'],
    // Just set up: the key is held before the status has been read again.
    [{ set_up: false }, key, 'unlocked'],
    [undefined, key, 'unlocked'],
  ] as const)('status %j with key %s is %s', (status, held, state) => {
    expect(vaultState(status, held)).toBe(state);
  });
});

describe('the PIN pad', () => {
  it('takes digits up to its maximum and no further', () => {
    let value = '';
    for (const d of '123456') value = pressDigit(value, d);
    expect(value).toBe('1234');
    expect(pressDigit('12', '9', 2)).toBe('12');
  });
});

describe('the list shown', () => {
  const list = [item(1, 'Gmail', 'ali@example.com'), item(2, 'Bank Melli'), item(3, 'بانک', 'علی')];

  it('leaves out items waiting for deletion and keeps the service order', () => {
    expect(visibleItems(list, new Set([2])).map((i) => i.id)).toEqual([1, 3]);
  });

  it.each([
    ['', [1, 2, 3]],
    ['   ', [1, 2, 3]],
    ['  GMAIL ', [1]],
    ['ALI@', [1]],
    ['bank m', [2]],
    ['علی', [3]],
    ['zzz', []],
  ])('search %j finds %j', (search, ids) => {
    expect(list.filter((i) => matchesSearch(i, search)).map((i) => i.id)).toEqual(ids);
  });

  it('never matches on the secret, link or notes', () => {
    const hidden = { ...item(4, 'Title'), secret: 'needle', url: 'needle', note: 'needle' };
    expect(matchesSearch(hidden, 'needle')).toBe(false);
  });
});

describe('links', () => {
  it.each([
    ['', ''],
    ['   ', ''],
    ['  https://mail.example.com  ', 'https://mail.example.com'],
    ['ftp://files.example.com', 'ftp://files.example.com'],
    ['git+ssh://host.example/x', 'git+ssh://host.example/x'],
    ['mail.example.com', 'https://mail.example.com'],
    ['my_host.example-1.co', 'https://my_host.example-1.co'],
    ['example.com/login?next=1', 'https://example.com/login?next=1'],
    ['example.com:8443', 'https://example.com:8443'],
    ['example.com#top', 'https://example.com#top'],
    ['localhost', 'localhost'],
    ['example.com login', 'example.com login'],
    ['mailto:ali@example.com', 'mailto:ali@example.com'],
    ['ایمیل.com', 'ایمیل.com'],
  ])('%j is stored as %j', (typed, stored) => {
    expect(normaliseLink(typed)).toBe(stored);
  });

  it.each([
    ['', true],
    ['bankmelli.ir', true],
    ['mailto:ali@example.com', true],
    ['example.com login', false],
    ['localhost', false],
    ['ایمیل.com', false],
  ])('%j can be saved as a link: %j', (typed, ok) => {
    expect(isLinkOrEmpty(typed)).toBe(ok);
  });

  it.each([
    ['https://a.example', 'https://a.example'],
    ['http://a.example', 'http://a.example'],
    ['httpbin.org', 'httpbin.org'],
    ['a.example', 'https://a.example'],
    ['ftp://a.example', 'https://ftp://a.example'],
  ])('a stored %j leads to %j', (stored, target) => {
    expect(linkTarget(stored)).toBe(target);
  });
});

describe('the Persian-keyboard warning', () => {
  it.each([
    ['hunter2', false],
    ['رمز', true],
    ['pass۱۲۳', true], // Persian digits are in the same block
    ['\u05D0', false], // Hebrew is not
    ['\u0600', true],
    ['\u06FF', true],
    ['\u0700', false],
  ])('%j warns: %s', (secret, warns) => {
    expect(hasArabicScript(secret)).toBe(warns);
  });
});
