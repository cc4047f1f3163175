// The landing page's call to action follows the stored session. The React page renders it from
// the session store; the stored page, which ships without React, swaps it here from local
// storage, into the very markup React renders for a signed-in user (kept in a template).
import type { User } from '../account';
// The service's barrel would bring its client and cache: this module runs on pages without them.
// eslint-disable-next-line no-restricted-imports
import { storedToken, storedUser } from '../service/session';
import { greetingName } from './greeting';

export const CALL_TO_ACTION_ID = 'call-to-action';
export const SIGNED_IN_TEMPLATE_ID = 'call-to-action-signed-in';

let signedOut: Node[] | null = null;

/** Shows the call to action for the session stored now: signed in when there is a token.
 *  Does nothing on any page but the stored landing page. */
export function showStoredSession(): void {
  const section = document.getElementById(CALL_TO_ACTION_ID);
  const template = document.getElementById(SIGNED_IN_TEMPLATE_ID);
  if (!section || !(template instanceof HTMLTemplateElement)) return;
  signedOut ??= [...section.childNodes];
  if (!storedToken()) {
    section.replaceChildren(...signedOut);
    return;
  }
  section.replaceChildren(template.content.cloneNode(true));
  const name = section.querySelector('bdi');
  // Text, never markup: the name is whatever the user typed.
  if (name) name.textContent = greetingName(storedUser() as User | null);
}

/** Whether this is the stored landing page. */
export function isStoredLandingPage(): boolean {
  return document.getElementById(SIGNED_IN_TEMPLATE_ID) !== null;
}
