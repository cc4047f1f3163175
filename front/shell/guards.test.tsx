import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/react';
import { allowsContextMenu, isSuppressedKey, NativeAppGuards, ServiceWorkerSetup } from './guards';

afterEach(() => {
  delete window.__QUORVIA__;
  vi.unstubAllGlobals();
});

describe('isSuppressedKey', () => {
  it.each<[string, boolean, boolean]>([
    ['F5', false, true],
    ['F3', false, true],
    ['F7', true, true],
    ['F12', false, true],
    ['F11', false, false],
    ['r', true, true],
    ['R', true, true], // Ctrl+Shift+R
    ['f', true, true],
    ['p', true, true],
    ['u', true, true],
    ['g', true, true],
    ['J', true, true], // Ctrl+Shift+J
    ['I', true, false], // Ctrl+Shift+I is not in the table
    ['c', true, false],
    ['v', true, false],
    ['+', true, true],
    ['-', true, true],
    ['=', true, true],
    ['0', true, true],
    ['1', true, false],
    ['r', false, false],
    ['+', false, false],
    ['0', false, false],
  ])('%s with ctrl=%s → suppressed=%s', (key, ctrlKey, expected) => {
    expect(isSuppressedKey({ key, ctrlKey })).toBe(expected);
  });
});

describe('allowsContextMenu', () => {
  const editable = document.createElement('div');
  editable.contentEditable = 'true';
  // jsdom does not compute isContentEditable; the browser does.
  Object.defineProperty(editable, 'isContentEditable', { value: true });
  const svgShape = document.createElementNS('http://www.w3.org/2000/svg', 'circle');
  const checkbox = Object.assign(document.createElement('input'), { type: 'checkbox' });

  it.each<[string, EventTarget | null, boolean]>([
    ['a text input', document.createElement('input'), true],
    ['a checkbox input', checkbox, true],
    ['a text area', document.createElement('textarea'), true],
    ['editable content', editable, true],
    ['a paragraph', document.createElement('p'), false],
    ['a button', document.createElement('button'), false],
    ['an SVG shape', svgShape, false],
    ['no target', null, false],
  ])('%s → %s', (_name, target, expected) => {
    expect(allowsContextMenu(target)).toBe(expected);
  });
});

describe('NativeAppGuards', () => {
  const keydown = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  };

  it('does nothing in an ordinary browser tab', () => {
    render(<NativeAppGuards />);
    expect(document.documentElement).not.toHaveClass('native-app');
    expect(keydown({ key: 'F5' })).toBe(false);
  });

  it('in the desktop host marks the root and cancels browser shortcuts until unmounted', () => {
    window.__QUORVIA__ = { invoke: vi.fn() };
    const { unmount } = render(<NativeAppGuards />);
    expect(document.documentElement).toHaveClass('native-app');
    expect(keydown({ key: 'r', ctrlKey: true })).toBe(true);
    expect(keydown({ key: 'r' })).toBe(false);

    const wheel = new WheelEvent('wheel', { ctrlKey: true, cancelable: true, bubbles: true });
    document.body.dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    const drop = new Event('drop', { cancelable: true, bubbles: true });
    document.body.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(true);

    unmount();
    expect(document.documentElement).not.toHaveClass('native-app');
    expect(keydown({ key: 'F5' })).toBe(false);
  });
});

describe('ServiceWorkerSetup', () => {
  function fakeWorkers() {
    const unregister = vi.fn().mockResolvedValue(true);
    const container = {
      register: vi.fn().mockRejectedValue(new Error('no worker here')),
      getRegistrations: vi.fn().mockResolvedValue([{ unregister }, { unregister }]),
    };
    Object.defineProperty(navigator, 'serviceWorker', { value: container, configurable: true });
    return { container, unregister };
  }
  afterEach(() => {
    Reflect.deleteProperty(navigator, 'serviceWorker');
  });

  it('registers /sw.js on the web and swallows a failure', async () => {
    const { container } = fakeWorkers();
    render(<ServiceWorkerSetup />);
    expect(container.register).toHaveBeenCalledWith('/sw.js', { scope: '/' });
    expect(container.getRegistrations).not.toHaveBeenCalled();
  });

  it('removes every registration inside the desktop host and registers none', async () => {
    window.__QUORVIA__ = { invoke: vi.fn() };
    const { container, unregister } = fakeWorkers();
    render(<ServiceWorkerSetup />);
    await vi.waitFor(() => expect(unregister).toHaveBeenCalledTimes(2));
    expect(container.register).not.toHaveBeenCalled();
  });
});
