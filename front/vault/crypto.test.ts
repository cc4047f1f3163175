// @vitest-environment node
// WebCrypto as Node ships it; jsdom has none.
import { beforeAll, describe, expect, it } from 'vitest';
import {
  FIELD_PLACEHOLDER,
  SECRET_PLACEHOLDER,
  checkVerifier,
  deriveVaultKey,
  fromBase64,
  importVaultKey,
  makeVerifier,
  newVaultSalt,
  openBytes,
  openText,
  openVaultItems,
  pbkdf2Sha256,
  sealText,
  sealVaultFields,
  toBase64,
} from './crypto';
import { VaultKeyHolder } from './keyHolder';

const hex = (h: string) => Uint8Array.from(h.match(/../g) ?? [], (b) => parseInt(b, 16));
const ascii = (s: string) => new TextEncoder().encode(s);
const toHex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
const utf8Length = (s: string) => new TextEncoder().encode(s).length;
const pieces = (sealed: string) => {
  const [iv, data] = sealed.split('.').map(fromBase64);
  if (!iv || !data) throw new Error(`not sealed: ${sealed}`);
  return [iv, data] as const;
};

describe('known answers', () => {
  // PBKDF2-HMAC-SHA-256 vectors published with scrypt (RFC 7914, section 11).
  it.each([
    [
      'passwd',
      'salt',
      1,
      '55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783',
    ],
    [
      'Password',
      'NaCl',
      80000,
      '4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d',
    ],
  ])('PBKDF2-SHA-256 of %s / %s, %d rounds', async (password, salt, rounds, expected) => {
    expect(toHex(await pbkdf2Sha256(ascii(password), ascii(salt), rounds, 64))).toBe(expected);
  });

  // The vault's own parameters: PIN "2468", salt bytes 00..0f, 150,000 rounds, 32 bytes
  // (computed independently with Python's hashlib). A change of the round count would lock every
  // existing vault.
  it('derives the vault key with the parameters every stored vault was sealed under', async () => {
    const expected = await importVaultKey(
      hex('46891a964e275a98c63d64f68d220b03512d2c1ddb60e1d35041194466767678'),
    );
    const sealed = await sealText('known', expected);
    const derived = await deriveVaultKey('2468', 'AAECAwQFBgcICQoLDA0ODw==');
    expect(await openText(sealed, derived)).toBe('known');
  });

  // AES-256-GCM test cases 13–15 of the GCM specification (96-bit IVs, no additional data),
  // written as sealed strings.
  it.each([
    ['00'.repeat(32), '00'.repeat(12), '', '530f8afbc74536b9a963b4f1c4cb738b'],
    [
      '00'.repeat(32),
      '00'.repeat(12),
      '00'.repeat(16),
      'cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919',
    ],
    [
      'feffe9928665731c6d6a8f9467308308'.repeat(2),
      'cafebabefacedbaddecaf888',
      'd9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255',
      '522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c',
    ],
  ])('AES-GCM key %s opens its known sealing', async (key, iv, plain, sealed) => {
    const k = await importVaultKey(hex(key));
    const opened = await openBytes(`${toBase64(hex(iv))}.${toBase64(hex(sealed))}`, k);
    expect(toHex(opened)).toBe(plain);
  });
});

describe('sealing', () => {
  let key: CryptoKey;
  let salt: string;
  beforeAll(async () => {
    salt = await newVaultSalt();
    key = await deriveVaultKey('1234', salt);
  });

  it('makes salts of 24 Base64 characters and a key that cannot leave', async () => {
    expect(salt).toMatch(/^[A-Za-z0-9+/]{22}==$/);
    expect(fromBase64(salt)).toHaveLength(16);
    expect(key.extractable).toBe(false);
    expect(key.usages.sort()).toEqual(['decrypt', 'encrypt']);
  });

  it.each(['', 'a', 'ab', 'abc', 'x'.repeat(100), 'رمز عبور', 'پسورد 🔐 مخفی', 'é'])(
    'seals %j to the documented length and opens it again',
    async (text) => {
      const sealed = await sealText(text, key);
      const n = utf8Length(text);
      expect(sealed).toHaveLength(17 + 4 * Math.ceil((n + 16) / 3));
      expect(sealed.split('.')[0]).toMatch(/^[A-Za-z0-9+/]{16}$/);
      expect(await openText(sealed, key)).toBe(text);
    },
  );

  it('gives two different strings for the same text, both opening', async () => {
    const a = await sealText('same', key);
    const b = await sealText('same', key);
    expect(a).not.toBe(b);
    expect([await openText(a, key), await openText(b, key)]).toEqual(['same', 'same']);
  });

  it('makes a 65-character verifier that only the right PIN and salt pass', async () => {
    const verifier = await makeVerifier(key);
    expect(verifier).toHaveLength(65);
    expect(await checkVerifier(verifier, key)).toBe(true);
    expect(await checkVerifier(verifier, await deriveVaultKey('1235', salt))).toBe(false);
    expect(await checkVerifier(verifier, await deriveVaultKey('1234', await newVaultSalt()))).toBe(
      false,
    );
    // Sealed under the right key, but not the check text.
    expect(await checkVerifier(await sealText('some other text', key), key)).toBe(false);
  });

  it('refuses any altered byte of IV, ciphertext or tag', async () => {
    const sealed = await sealText('secret', key);
    const [iv, data] = pieces(sealed);
    for (const [part, at] of [
      ['iv', 0],
      ['iv', 11],
      ['data', 0], // ciphertext
      ['data', data.length - 1], // tag
    ] as const) {
      const [a, b] = [iv.slice(), data.slice()];
      const target = part === 'iv' ? a : b;
      target[at] = (target[at] ?? 0) ^ 1;
      await expect(openText(`${toBase64(a)}.${toBase64(b)}`, key)).rejects.toThrow();
    }
  });

  it('opens with a third piece ignored, and refuses malformed strings without throwing from the check', async () => {
    const sealed = await sealText('three', key);
    expect(await openText(`${sealed}.trailing`, key)).toBe('three');
    const short = `${sealed.split('.')[0]}.${toBase64(new Uint8Array(15))}`;
    for (const bad of ['', 'no-full-stop', `${sealed.replace('.', '')}`, 'ab$d.efgh', short]) {
      await expect(openText(bad, key)).rejects.toThrow();
      expect(await checkVerifier(bad, key)).toBe(false);
    }
  });

  it('reads Base64 forgivingly: white space and missing padding', async () => {
    const sealed = await sealText('pad', key);
    const [iv = '', data = ''] = sealed.split('.');
    expect(await openText(`${iv} .${data.replace(/=+$/, '')}\n`, key)).toBe('pad');
    await expect(deriveVaultKey('1234', 'not base64!')).rejects.toThrow();
  });
});

describe('items', () => {
  it('opens each field on its own, with placeholders for the ones that fail', async () => {
    const salt = await newVaultSalt();
    const key = await deriveVaultKey('1111', salt);
    const other = await deriveVaultKey('2222', salt);
    const fields = await sealVaultFields(
      { username: 'ali@example.com', url: '', secret: 'p@ss', note: 'یادداشت' },
      key,
    );
    expect(Object.keys(fields).sort()).toEqual(['note_encrypted', 'secret_encrypted', 'username']);
    const foreign = await sealVaultFields({ username: '', url: '', secret: 'x', note: '' }, other);
    expect(Object.keys(foreign)).toEqual(['secret_encrypted']);

    const opened = await openVaultItems(
      [
        { id: 1, type: 'SITE', title: 'Mail', ...fields, url_encrypted: null },
        {
          id: 2,
          type: 'BANK',
          title: 'Bank',
          username: fields.username,
          url_encrypted: 'garbage',
          secret_encrypted: foreign.secret_encrypted,
          note_encrypted: '',
        },
      ],
      key,
    );
    expect(opened).toEqual([
      {
        id: 1,
        type: 'SITE',
        title: 'Mail',
        username: 'ali@example.com',
        url: null,
        secret: 'p@ss',
        note: 'یادداشت',
      },
      {
        id: 2,
        type: 'BANK',
        title: 'Bank',
        username: 'ali@example.com',
        url: FIELD_PLACEHOLDER,
        secret: SECRET_PLACEHOLDER,
        note: null,
      },
    ]);
  });
});

describe('VaultKeyHolder', () => {
  it('tells its listeners of every change, and only of changes', async () => {
    const holder = new VaultKeyHolder();
    const key = await importVaultKey(new Uint8Array(32));
    const seen: (CryptoKey | null)[] = [];
    const stop = holder.subscribe((k) => seen.push(k));
    holder.unlock(key);
    holder.unlock(key);
    holder.lock();
    holder.lock();
    stop();
    holder.unlock(key);
    expect(seen).toEqual([key, null]);
    expect(holder.key).toBe(key);
  });
});
