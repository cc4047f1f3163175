// The board's keyboard: shortcuts, the sheet that lists them, focus that stays on the cards.
export { keyAction, isTextField, SHORTCUTS, type KeyAction } from './shortcuts';
export { useBoardKeys, focusedCard } from './useBoardKeys';
export { ShortcutSheet } from './ShortcutSheet';
