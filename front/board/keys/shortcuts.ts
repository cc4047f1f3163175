// The board's keyboard shortcuts: what each key does, and when a key is left alone.

export type KeyAction =
  | 'capture'
  | 'next'
  | 'previous'
  | 'check'
  | 'tomorrow'
  | 'important'
  | 'delete'
  | 'previousDay'
  | 'nextDay'
  | 'today'
  | 'undo'
  | 'search'
  | 'palette'
  | 'help'
  | 'leaveField';

/** What the shortcut sheet lists, in its order. Enter is the focused card's own button. */
export const SHORTCUTS: { keys: string[]; label: string }[] = [
  { keys: ['n'], label: 'Capture a task' },
  { keys: ['j', '↓'], label: 'Next card' },
  { keys: ['k', '↑'], label: 'Previous card' },
  { keys: ['x'], label: 'Check off the card, or undo that' },
  { keys: ['t'], label: 'Move the card to tomorrow' },
  { keys: ['i'], label: 'Mark the card important, or not' },
  { keys: ['Enter'], label: 'Open the card' },
  { keys: ['Delete'], label: 'Delete the card (with a few seconds to undo)' },
  { keys: ['['], label: 'Previous day' },
  { keys: [']'], label: 'Next day' },
  { keys: ['.'], label: 'Today' },
  { keys: ['u'], label: 'Undo the last change' },
  { keys: ['/'], label: 'Search' },
  { keys: ['Ctrl', 'K'], label: 'Command palette' },
  { keys: ['?'], label: 'This list' },
  { keys: ['Esc'], label: 'Leave a field, back to the cards' },
];

const SINGLE: Record<string, KeyAction> = {
  n: 'capture',
  j: 'next',
  ArrowDown: 'next',
  k: 'previous',
  ArrowUp: 'previous',
  x: 'check',
  t: 'tomorrow',
  i: 'important',
  Delete: 'delete',
  '[': 'previousDay',
  ']': 'nextDay',
  '.': 'today',
  u: 'undo',
  '/': 'search',
  '?': 'help',
};

// Held down, these would act again and again: one press, one change.
const ONCE = new Set<KeyAction>(['check', 'tomorrow', 'important', 'delete', 'undo', 'capture']);

const NOT_TYPED = new Set([
  'button',
  'checkbox',
  'radio',
  'submit',
  'reset',
  'range',
  'color',
  'file',
]);

/** Whether keys pressed here are typing: letters must reach the field, never the board. */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return !NOT_TYPED.has(target.type);
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target.isContentEditable || target.closest('[contenteditable="true"]') !== null;
}

// Widgets that use the arrow keys and letters for themselves.
const OWN_KEYS = '[role="menu"], [role="listbox"], [role="radiogroup"], [role="tablist"]';

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  repeat: boolean;
  target: EventTarget | null;
}

/**
 * The board's action for a key press, or null to leave the key to the page. A dialog in front
 * of the board takes every key: nothing acts behind it.
 */
export function keyAction(press: KeyPress, dialogOpen: boolean): KeyAction | null {
  if (dialogOpen) return null;
  if ((press.ctrlKey || press.metaKey) && !press.altKey && press.key.toLowerCase() === 'k') {
    return 'palette';
  }
  if (press.ctrlKey || press.metaKey || press.altKey) return null;
  // Escape takes the keyboard from a field back to the cards.
  if (isTextField(press.target)) return press.key === 'Escape' ? 'leaveField' : null;
  if (press.target instanceof HTMLElement && press.target.closest(OWN_KEYS)) return null;
  const action = SINGLE[press.key] ?? null;
  if (action && press.repeat && ONCE.has(action)) return null;
  return action;
}
