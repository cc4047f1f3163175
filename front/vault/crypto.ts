// Sealing and opening vault fields on the client. The service only ever sees sealed strings:
// "<Base64 IV>.<Base64 ciphertext with its 16-byte tag>", keyed by PBKDF2 over the PIN.

export const PBKDF2_ITERATIONS = 150_000;
const SALT_BYTES = 16;
const IV_BYTES = 12;

// The known plaintext of every verifier. Every client of one board service must use this exact
// text: a vault set up under another one cannot be unlocked here, nor one set up here elsewhere.
export const VAULT_CHECK_TEXT = 'quorvia-vault-check';

export const FIELD_PLACEHOLDER = '\u26A0\uFE0E';
export const SECRET_PLACEHOLDER = "\u26A0\uFE0E couldn't decrypt";

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder('utf-8', { fatal: true });

export function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}

// Forgiving like the platform's own decoder: white space ignored, padding optional; anything
// else outside the alphabet throws.
export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

function randomBytes(n: number): Uint8Array<ArrayBuffer> {
  return crypto.getRandomValues(new Uint8Array(n));
}

export function newVaultSalt(): Promise<string> {
  return Promise.resolve(toBase64(randomBytes(SALT_BYTES)));
}

// PBKDF2 with HMAC-SHA-256; the vault's parameters are the defaults.
export async function pbkdf2Sha256(
  password: Uint8Array<ArrayBuffer>,
  salt: Uint8Array<ArrayBuffer>,
  iterations = PBKDF2_ITERATIONS,
  bytes = 32,
): Promise<Uint8Array<ArrayBuffer>> {
  const material = await crypto.subtle.importKey('raw', password, 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    material,
    bytes * 8,
  );
  return new Uint8Array(bits);
}

// Usable for sealing and opening only, and never exportable.
export function importVaultKey(raw: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  return crypto.subtle.importKey('raw', raw, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
}

export async function deriveVaultKey(pin: string, salt: string): Promise<CryptoKey> {
  const raw = await pbkdf2Sha256(utf8.encode(pin), fromBase64(salt));
  try {
    return await importVaultKey(raw);
  } finally {
    raw.fill(0);
  }
}

export async function sealText(text: string, key: CryptoKey): Promise<string> {
  const iv = randomBytes(IV_BYTES);
  const sealed = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, tagLength: 128 },
    key,
    utf8.encode(text),
  );
  return `${toBase64(iv)}.${toBase64(new Uint8Array(sealed))}`;
}

export async function openBytes(sealed: string, key: CryptoKey): Promise<Uint8Array> {
  // Pieces after a second full stop are ignored.
  const [ivText, dataText] = sealed.split('.');
  if (ivText === undefined || dataText === undefined) throw new Error('not a sealed value');
  const iv = fromBase64(ivText);
  const data = fromBase64(dataText);
  if (data.length < 16) throw new Error('not a sealed value');
  const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, data);
  return new Uint8Array(plain);
}

export async function openText(sealed: string, key: CryptoKey): Promise<string> {
  return fromUtf8.decode(await openBytes(sealed, key));
}

export function makeVerifier(key: CryptoKey): Promise<string> {
  return sealText(VAULT_CHECK_TEXT, key);
}

export async function checkVerifier(verifier: string, key: CryptoKey): Promise<boolean> {
  try {
    return (await openText(verifier, key)) === VAULT_CHECK_TEXT;
  } catch {
    return false;
  }
}

export type VaultItemType = 'SITE' | 'BANK';

export interface VaultItem {
  id: number;
  type: VaultItemType;
  title: string;
  username?: string | null;
  url_encrypted?: string | null;
  secret_encrypted: string;
  note_encrypted?: string | null;
}

export interface DecryptedVaultItem {
  id: number;
  type: VaultItemType;
  title: string;
  username: string | null;
  url: string | null;
  secret: string;
  note: string | null;
}

export interface SealedFields {
  username?: string;
  url_encrypted?: string;
  secret_encrypted: string;
  note_encrypted?: string;
}

async function openOptional(field: string | null | undefined, key: CryptoKey) {
  if (!field) return null;
  return openText(field, key).catch(() => FIELD_PLACEHOLDER);
}

// A field that can't be opened shows a placeholder; it never fails the item.
export async function openVaultItem(item: VaultItem, key: CryptoKey): Promise<DecryptedVaultItem> {
  const [username, url, note, secret] = await Promise.all([
    openOptional(item.username, key),
    openOptional(item.url_encrypted, key),
    openOptional(item.note_encrypted, key),
    openText(item.secret_encrypted, key).catch(() => SECRET_PLACEHOLDER),
  ]);
  return { id: item.id, type: item.type, title: item.title, username, url, secret, note };
}

export function openVaultItems(items: VaultItem[], key: CryptoKey): Promise<DecryptedVaultItem[]> {
  return Promise.all(items.map((item) => openVaultItem(item, key)));
}

export interface PlainFields {
  username: string;
  url: string;
  secret: string;
  note: string;
}

// Empty optional fields are left out altogether; the secret is always sealed.
export async function sealVaultFields(plain: PlainFields, key: CryptoKey): Promise<SealedFields> {
  const out: SealedFields = { secret_encrypted: await sealText(plain.secret, key) };
  if (plain.username) out.username = await sealText(plain.username, key);
  if (plain.url) out.url_encrypted = await sealText(plain.url, key);
  if (plain.note) out.note_encrypted = await sealText(plain.note, key);
  return out;
}
