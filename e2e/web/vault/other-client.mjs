// A second client of the vault, written apart from the page's code on Node's WebCrypto: what it
// seals the page must open, and what the page seals it must open.
import { webcrypto } from 'node:crypto';

const { subtle } = webcrypto;

/** PBKDF2-SHA-256, 150,000 rounds, over the PIN and the stored salt: an AES-256-GCM key. */
export async function deriveKey(pin, salt) {
  const material = await subtle.importKey('raw', new TextEncoder().encode(pin), 'PBKDF2', false, [
    'deriveKey',
  ]);
  return subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: Buffer.from(salt, 'base64'), iterations: 150_000 },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** "<Base64 IV>.<Base64 ciphertext and tag>" */
export async function seal(text, key) {
  const iv = webcrypto.getRandomValues(new Uint8Array(12));
  const data = await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text));
  return `${Buffer.from(iv).toString('base64')}.${Buffer.from(data).toString('base64')}`;
}

export async function open(sealed, key) {
  const [iv, data] = sealed.split('.');
  const plain = await subtle.decrypt(
    { name: 'AES-GCM', iv: Buffer.from(iv, 'base64') },
    key,
    Buffer.from(data, 'base64'),
  );
  return new TextDecoder().decode(plain);
}
