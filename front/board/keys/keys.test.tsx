import { useState } from 'react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useBoardKeys } from './useBoardKeys';
import type { KeyAction } from './shortcuts';

function Board({ onAction }: { onAction: (a: KeyAction, uid: string | undefined) => void }) {
  const [cards, setCards] = useState(['a', 'b', 'c']);
  const [dialog, setDialog] = useState(false);
  // The whole day away (a week on its way): no card and no "Add here" to focus.
  const [dayGone, setDayGone] = useState(false);
  useBoardKeys((action, card) => onAction(action, card?.dataset.taskUid));
  return (
    <div data-board-root tabIndex={-1}>
      <input aria-label="Capture a thought" />
      <textarea aria-label="Note" />
      <input type="checkbox" aria-label="Tick" />
      <div role="menu">
        <button type="button">In a menu</button>
      </div>
      {cards.length > 0 || !dayGone ? (
        <button type="button" data-focus-home>
          Add here
        </button>
      ) : null}
      <ul>
        {cards.map((uid) => (
          <li key={uid} data-task-uid={uid}>
            <button type="button" data-card-open>
              {uid}
            </button>
          </li>
        ))}
      </ul>
      <button type="button" onClick={() => setCards((c) => c.slice(1))}>
        Drop first
      </button>
      <button type="button" onClick={() => setCards([])}>
        Drop all
      </button>
      <button
        type="button"
        onClick={() => {
          setDayGone(true);
          setCards([]);
        }}
      >
        Away
      </button>
      <button type="button" onClick={() => setCards(['d'])}>
        Arrive
      </button>
      <button type="button" onClick={() => setDialog(true)}>
        Open dialog
      </button>
      {dialog && (
        <div role="dialog" aria-modal="true">
          <button type="button">Inside</button>
        </div>
      )}
    </div>
  );
}

function setUp() {
  const onAction = vi.fn();
  render(<Board onAction={onAction} />);
  return onAction;
}

const card = (uid: string) => screen.getByRole('button', { name: uid });

describe('board keys', () => {
  it.each([
    ['n', 'capture'],
    ['x', 'check'],
    ['t', 'tomorrow'],
    ['i', 'important'],
    ['Delete', 'delete'],
    ['[', 'previousDay'],
    [']', 'nextDay'],
    ['.', 'today'],
    ['u', 'undo'],
    ['/', 'search'],
    ['?', 'help'],
  ])('%s on the board runs %s on the focused card', (key, action) => {
    const onAction = setUp();
    card('b').focus();
    fireEvent.keyDown(card('b'), { key });
    expect(onAction).toHaveBeenCalledWith(action, 'b');
  });

  it.each([
    ['a text field', () => screen.getByLabelText('Capture a thought')],
    ['a text area', () => screen.getByLabelText('Note')],
    ['a menu', () => screen.getByRole('button', { name: 'In a menu' })],
  ])('single keys are left alone in %s; Ctrl+K still opens the palette', (_, target) => {
    const onAction = setUp();
    const field = target();
    field.focus();
    for (const key of ['n', 'x', 'Delete', 'j', 'ArrowDown', '/', '?', 'u']) {
      const event = fireEvent.keyDown(field, { key });
      expect(event).toBe(true); // not prevented: the key reaches the field
    }
    expect(onAction).not.toHaveBeenCalled();
    expect(field).toHaveFocus();
    fireEvent.keyDown(field, { key: 'k', ctrlKey: true });
    expect(onAction).toHaveBeenCalledWith('palette', undefined);
  });

  it('Escape in a field goes to the first card', () => {
    const onAction = setUp();
    const field = screen.getByLabelText('Capture a thought');
    field.focus();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(card('a')).toHaveFocus();
    expect(onAction).not.toHaveBeenCalled();
  });

  it('a checkbox is not typing: keys act there', () => {
    const onAction = setUp();
    fireEvent.keyDown(screen.getByLabelText('Tick'), { key: 'n' });
    expect(onAction).toHaveBeenCalledWith('capture', undefined);
  });

  it('nothing acts behind an open dialog, not even Ctrl+K', () => {
    const onAction = setUp();
    fireEvent.click(screen.getByRole('button', { name: 'Open dialog' }));
    for (const key of ['n', 'x', '[', '?']) fireEvent.keyDown(document.body, { key });
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    expect(onAction).not.toHaveBeenCalled();
  });

  it('modifiers and held keys: Alt+n is not n, a held x or Delete acts once', () => {
    const onAction = setUp();
    card('a').focus();
    fireEvent.keyDown(card('a'), { key: 'n', altKey: true });
    fireEvent.keyDown(card('a'), { key: 'x', ctrlKey: true });
    fireEvent.keyDown(card('a'), { key: 'x', repeat: true });
    fireEvent.keyDown(card('a'), { key: 'Delete', repeat: true });
    expect(onAction).not.toHaveBeenCalled();
    fireEvent.keyDown(card('a'), { key: 'j', repeat: true });
    expect(card('b')).toHaveFocus();
  });

  it('j/k and the arrows walk the cards and stop at the ends', () => {
    const onAction = setUp();
    fireEvent.keyDown(document.body, { key: 'j' });
    expect(card('a')).toHaveFocus();
    fireEvent.keyDown(card('a'), { key: 'ArrowDown' });
    fireEvent.keyDown(card('b'), { key: 'j' });
    fireEvent.keyDown(card('c'), { key: 'j' });
    expect(card('c')).toHaveFocus();
    fireEvent.keyDown(card('c'), { key: 'k' });
    fireEvent.keyDown(card('b'), { key: 'ArrowUp' });
    fireEvent.keyDown(card('a'), { key: 'ArrowUp' });
    expect(card('a')).toHaveFocus();
    expect(onAction).not.toHaveBeenCalled();
  });

  it('when the focused card leaves, focus goes to the one in its place, then to the day', async () => {
    setUp();
    card('a').focus();
    act(() => screen.getByRole('button', { name: 'Drop first' }).click());
    await vi.waitFor(() => expect(card('b')).toHaveFocus());
    act(() => screen.getByRole('button', { name: 'Drop first' }).click());
    await vi.waitFor(() => expect(card('c')).toHaveFocus());
    act(() => screen.getByRole('button', { name: 'Drop all' }).click());
    await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Add here' })).toHaveFocus());
  });

  it('while the day is away focus waits on the board, and goes to the cards once they come', async () => {
    setUp();
    card('b').focus();
    act(() => screen.getByRole('button', { name: 'Away' }).click());
    await vi.waitFor(() => expect(document.querySelector('[data-board-root]')).toHaveFocus());
    act(() => screen.getByRole('button', { name: 'Arrive' }).click());
    await vi.waitFor(() => expect(card('d')).toHaveFocus());
  });
});
