/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeEach, describe, expect, it } from 'vitest';
import { useUserStore } from './store';
import { Briefcase, Coffee, House } from 'lucide-react';
import { CATEGORY_ICON_NAMES, categoryIcon } from './categories';

const fresh = () => useUserStore.setState({ token: null, user: null, isLoaded: false });

beforeEach(() => {
  localStorage.clear();
  fresh();
});

describe('useUserStore', () => {
  it.each<[string, string | null, string | null, { token: string | null; user: unknown }]>([
    ['nothing stored', null, null, { token: null, user: null }],
    ['an empty token', '', '{"name":"A"}', { token: null, user: { name: 'A' } }],
    ['a session', 'tok', '{"name":"A","x":1}', { token: 'tok', user: { name: 'A', x: 1 } }],
    ['a record that is not JSON', 'tok', '{oops', { token: 'tok', user: null }],
    ['a record that is not an object', 'tok', '"text"', { token: 'tok', user: null }],
  ])('load with %s', (_name, token, info, expected) => {
    if (token !== null) localStorage.setItem('user_token', token);
    if (info !== null) localStorage.setItem('user_info', info);
    useUserStore.getState().load();
    expect(useUserStore.getState()).toMatchObject({ ...expected, isLoaded: true });
  });

  it('login and logout mirror the session in storage without touching isLoaded', () => {
    const store = useUserStore.getState();
    store.login('tok', { name: 'Sara', extra: { kept: true } });
    expect(localStorage.getItem('user_token')).toBe('tok');
    expect(JSON.parse(localStorage.getItem('user_info')!)).toEqual({
      name: 'Sara',
      extra: { kept: true },
    });
    expect(useUserStore.getState()).toMatchObject({ token: 'tok', isLoaded: false });

    useUserStore.getState().logout();
    expect(localStorage.getItem('user_token')).toBeNull();
    expect(localStorage.getItem('user_info')).toBeNull();
    expect(useUserStore.getState()).toMatchObject({ token: null, user: null, isLoaded: false });
  });

  it('updateUser lays changes over the cached record and keeps fields the answer lacks', () => {
    useUserStore.getState().login('tok', { name: 'A', calendar: 'jalali', important_slots: 3 });
    useUserStore.getState().updateUser({ name: 'B', important_slots: 5 });
    const expected = { name: 'B', calendar: 'jalali', important_slots: 5 };
    expect(useUserStore.getState().user).toEqual(expected);
    expect(JSON.parse(localStorage.getItem('user_info')!)).toEqual(expected);
    expect(useUserStore.getState().token).toBe('tok');
  });

  it('updateUser without a cached user does nothing', () => {
    useUserStore.getState().updateUser({ name: 'B' });
    expect(useUserStore.getState().user).toBeNull();
    expect(localStorage.getItem('user_info')).toBeNull();
  });
});

describe('categoryIcon', () => {
  it('keeps the 28 icon names in picker order', () => {
    expect(CATEGORY_ICON_NAMES).toHaveLength(28);
    expect(CATEGORY_ICON_NAMES.slice(0, 3)).toEqual(['Briefcase', 'Home', 'Heart']);
    expect(CATEGORY_ICON_NAMES.at(-1)).toBe('CalendarDays');
  });

  it('offers exactly the names the service accepts, in the same order', () => {
    // The service keeps its own copy of the list; the two must never drift apart.
    const header = readFileSync(
      resolve(dirname(fileURLToPath(import.meta.url)), '../../server/domain/categories.hpp'),
      'utf8',
    );
    const table = /CATEGORY_ICONS\[\]\s*=\s*\{([^}]*)\}/.exec(header)?.[1] ?? '';
    const serviceNames = [...table.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
    expect(CATEGORY_ICON_NAMES).toEqual(serviceNames);
  });

  it.each([
    ['Coffee', Coffee],
    ['Home', House],
    ['Rocket', Briefcase],
    ['', Briefcase],
    [null, Briefcase],
    [undefined, Briefcase],
    ['constructor', Briefcase],
    ['toString', Briefcase],
  ])('%s', (name, glyph) => {
    expect(categoryIcon(name)).toBe(glyph);
  });
});
