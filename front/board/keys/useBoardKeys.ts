import { useEffect, useRef } from 'react';
import { keyAction, type KeyAction } from './shortcuts';

const CARD = '[data-task-uid]';
/** The card's own button: what a card's focus lands on (Enter on it opens the sheet). */
const CARD_OPEN = '[data-card-open]';
/** Where focus goes when the last card of the shown day is gone. */
const FOCUS_HOME = '[data-focus-home]';
const MODAL = '[role="dialog"][aria-modal="true"]';
/** Holds focus while the day has nothing to focus yet (a week on its way): never the body. */
const BOARD = '[data-board-root]';

/** The board's cards in reading order, without those in a dialog. */
function boardCards(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(CARD)].filter((c) => !c.closest(MODAL));
}

export function focusedCard(): HTMLElement | null {
  const active = document.activeElement;
  return active instanceof HTMLElement ? active.closest<HTMLElement>(CARD) : null;
}

function focusCard(card: HTMLElement): void {
  (card.querySelector<HTMLElement>(CARD_OPEN) ?? card).focus();
  card.scrollIntoView?.({ block: 'nearest' });
}

function moveFocus(delta: number): void {
  const cards = boardCards();
  if (cards.length === 0) return;
  const at = cards.indexOf(focusedCard()!);
  const next = at < 0 ? (delta > 0 ? 0 : cards.length - 1) : at + delta;
  const card = cards[Math.max(0, Math.min(cards.length - 1, next))];
  if (card) focusCard(card);
}

/** From a field to the first card, or where the day's cards would be. */
function leaveField(field: EventTarget | null): void {
  if (field instanceof HTMLElement) field.blur();
  const card = boardCards()[0];
  if (card) focusCard(card);
  else document.querySelector<HTMLElement>(FOCUS_HOME)?.focus();
}

function lostFocus(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active.matches(BOARD);
}

/**
 * The board's keys, and focus that stays on the board: when the focused card leaves (checked
 * off, moved, deleted), focus goes to the card now in its place, never to the page body.
 * `onAction` hears every action but the moves between cards and out of fields, with the
 * focused card.
 */
export function useBoardKeys(onAction: (action: KeyAction, card: HTMLElement | null) => void) {
  const handler = useRef(onAction);
  useEffect(() => {
    handler.current = onAction;
  }, [onAction]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const action = keyAction(e, document.querySelector(MODAL) !== null);
      if (!action) return;
      e.preventDefault();
      if (action === 'next' || action === 'previous') moveFocus(action === 'next' ? 1 : -1);
      else if (action === 'leaveField') leaveField(e.target);
      else handler.current(action, focusedCard());
    };

    let last: { uid: string; index: number } | null = null;
    const onFocus = (e: FocusEvent) => {
      const target = e.target instanceof HTMLElement ? e.target : null;
      const card = target?.closest<HTMLElement>(CARD);
      if (card && !card.closest(MODAL)) {
        last = { uid: card.dataset.taskUid ?? '', index: boardCards().indexOf(card) };
        card.scrollIntoView?.({ block: 'nearest' });
      } else if (!target?.closest(MODAL) && !target?.matches(BOARD)) {
        // Focus taken elsewhere on purpose; a dialog's focus comes back to the card, and the
        // board holds it only until the cards are there again.
        last = null;
      }
    };
    const restore = () => {
      if (!last || !lostFocus()) return;
      const cards = boardCards();
      const same = cards.find((c) => c.dataset.taskUid === last!.uid);
      const card = same ?? cards[Math.min(last.index, cards.length - 1)];
      if (card) return focusCard(card);
      const home = document.querySelector<HTMLElement>(FOCUS_HOME);
      if (home) home.focus();
      else if (document.activeElement !== document.querySelector(BOARD)) {
        document.querySelector<HTMLElement>(BOARD)?.focus({ preventScroll: true });
      }
    };
    const watch = new MutationObserver(restore);
    watch.observe(document.body, { childList: true, subtree: true });
    document.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocus);
    return () => {
      watch.disconnect();
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocus);
    };
  }, []);
}
