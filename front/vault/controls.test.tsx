import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CopyButton, PasteButton, PinPad } from './controls';

function Pad() {
  const [value, setValue] = useState('');
  return <PinPad value={value} onChange={setValue} />;
}

const filled = () =>
  Array.from(screen.getByTestId('pin-dots').children).map((d) => d.hasAttribute('data-filled'));
const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

function stubClipboard(clipboard: Partial<Clipboard>) {
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
}

afterEach(() => {
  vi.useRealTimers();
  Reflect.deleteProperty(navigator, 'clipboard');
});

describe('PinPad', () => {
  it('fills four dots from the left, ignores a fifth digit, and deletes the last', () => {
    render(<Pad />);
    expect(filled()).toEqual([false, false, false, false]);
    press('7');
    press('0');
    expect(filled()).toEqual([true, true, false, false]);
    for (const d of ['1', '2', '3']) press(d);
    expect(filled()).toEqual([true, true, true, true]);
    press('Delete');
    expect(filled()).toEqual([true, true, true, false]);
    expect(screen.getAllByRole('button')).toHaveLength(11);
  });

  it('takes nothing from the keyboard', () => {
    render(<Pad />);
    screen.getByRole('button', { name: '5' }).focus();
    fireEvent.keyDown(document.activeElement!, { key: '5' });
    fireEvent.keyPress(document.activeElement!, { key: '5' });
    expect(filled()).toEqual([false, false, false, false]);
  });
});

describe('CopyButton', () => {
  it('says "Copied" for 1.5 s after a copy, then "Copy" again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const writeText = vi.fn(() => Promise.resolve());
    stubClipboard({ writeText });
    render(<CopyButton value="s3cret" />);
    await act(async () => press('Copy'));
    expect(writeText).toHaveBeenCalledWith('s3cret');
    expect(screen.getByRole('button', { name: 'Copied' })).toHaveAttribute('title', 'Copied');
    act(() => vi.advanceTimersByTime(1499));
    expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
  });

  it('stays quiet when the clipboard refuses', async () => {
    stubClipboard({ writeText: () => Promise.reject(new Error('denied')) });
    render(<CopyButton value="x" />);
    await act(async () => press('Copy'));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
  });
});

describe('PasteButton', () => {
  it('exists only where the clipboard can be read', () => {
    stubClipboard({});
    const { container } = render(<PasteButton onPaste={() => undefined} />);
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    ['  user@example.com\n', ['user@example.com']],
    ['', []],
    ['   ', []],
  ])('pastes %j as %j', async (text, pasted) => {
    stubClipboard({ readText: () => Promise.resolve(text) });
    const onPaste = vi.fn();
    render(<PasteButton onPaste={onPaste} />);
    await act(async () => press('Paste from clipboard'));
    expect(onPaste.mock.calls.map((c) => c[0])).toEqual(pasted);
  });

  it('ignores a refused read', async () => {
    stubClipboard({ readText: () => Promise.reject(new Error('denied')) });
    const onPaste = vi.fn();
    render(<PasteButton onPaste={onPaste} />);
    await act(async () => press('Paste from clipboard'));
    expect(onPaste).not.toHaveBeenCalled();
  });
});
