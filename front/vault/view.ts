// Small rules of the vault screen that need no React: the state, the list shown, links.
import type { DecryptedVaultItem } from './crypto';

export type VaultState = 'loading' | 'onboarding' | 'locked' | 'unlocked';

/** A held key wins; otherwise the status answer decides, and before it there is nothing to show. */
export function vaultState(
  status: { set_up: boolean } | undefined,
  key: CryptoKey | null,
): VaultState {
  if (key) return 'unlocked';
  if (!status) return 'loading';
  return status.set_up ? 'locked' : 'onboarding';
}

export const PIN_LENGTH = 4;

/** A digit key appends its digit unless the pad already holds as many as it takes. */
export function pressDigit(value: string, digit: string, max = PIN_LENGTH): string {
  return value.length >= max ? value : value + digit;
}

/** Items waiting in the undo window are left out, the rest kept in the service's order. */
export function visibleItems(
  items: DecryptedVaultItem[],
  waiting: ReadonlySet<DecryptedVaultItem['id']>,
): DecryptedVaultItem[] {
  return items.filter((item) => !waiting.has(item.id));
}

/** The search looks at titles and opened user names only, ignoring case and surrounding spaces. */
export function matchesSearch(item: DecryptedVaultItem, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return (
    item.title.toLowerCase().includes(needle) ||
    (item.username ?? '').toLowerCase().includes(needle)
  );
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const HOST_NAME = /^[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)+([/:?#].*)?$/s;

/** The link as stored: a bare host name gains "https://", anything else is kept as typed. */
export function normaliseLink(text: string): string {
  const link = text.trim();
  if (!link || SCHEME.test(link)) return link;
  return HOST_NAME.test(link) ? `https://${link}` : link;
}

/** Whether the typed link, once normalised, is an address at all (empty counts: no link). */
export function isLinkOrEmpty(text: string): boolean {
  const link = normaliseLink(text);
  if (!link) return true;
  try {
    new URL(link);
    return true;
  } catch {
    return false;
  }
}

/** Where a stored link leads: links that don't start with "http" are taken to be https. */
export function linkTarget(link: string): string {
  return link.startsWith('http') ? link : `https://${link}`;
}

/** A secret typed with Arabic-script letters most likely means the keyboard is still on Persian. */
export function hasArabicScript(text: string): boolean {
  return /[\u0600-\u06FF]/.test(text);
}
