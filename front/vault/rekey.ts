// A change of PIN, prepared wholly in memory and sent as one request, so that it lands whole or
// not at all: the old PIN keeps opening everything until the service has applied it.
import {
  deriveVaultKey,
  makeVerifier,
  newVaultSalt,
  openText,
  sealVaultFields,
  type SealedFields,
  type VaultItem,
} from './crypto';

export interface RekeyRequest {
  salt: string;
  verifier_encrypted: string;
  current_verifier_encrypted: string;
  items: (SealedFields & { id: number })[];
}

export interface RekeyPlan {
  request: RekeyRequest;
  newKey: CryptoKey;
  // Items that did not open under the current key: sent back exactly as stored, never re-sealed
  // from their placeholders, so whatever they hold stays recoverable.
  keptAsStored: number;
}

async function openAll(item: VaultItem, key: CryptoKey) {
  const open = (f: string | null | undefined) => (f ? openText(f, key) : Promise.resolve(''));
  const [username, url, secret, note] = await Promise.all([
    open(item.username),
    open(item.url_encrypted),
    openText(item.secret_encrypted, key),
    open(item.note_encrypted),
  ]);
  return { username, url, secret, note };
}

function asStored(item: VaultItem): SealedFields & { id: number } {
  const out: SealedFields & { id: number } = {
    id: item.id,
    secret_encrypted: item.secret_encrypted,
  };
  if (item.username) out.username = item.username;
  if (item.url_encrypted) out.url_encrypted = item.url_encrypted;
  if (item.note_encrypted) out.note_encrypted = item.note_encrypted;
  return out;
}

// stored: the items exactly as the service sent them; currentVerifier: the one the held key
// passed. onProgress is told after every item ("Re-encrypting… 120 / 400").
export async function planRekey(
  stored: VaultItem[],
  currentKey: CryptoKey,
  currentVerifier: string,
  newPin: string,
  onProgress: (done: number, total: number) => void = () => {},
): Promise<RekeyPlan> {
  const salt = await newVaultSalt();
  const newKey = await deriveVaultKey(newPin, salt);
  // All items at once, so the sealings overlap; the list keeps the stored order.
  let done = 0;
  let keptAsStored = 0;
  const items: RekeyRequest['items'] = await Promise.all(
    stored.map(async (item) => {
      const plain = await openAll(item, currentKey).catch(() => null);
      let out;
      if (plain) {
        out = { id: item.id, ...(await sealVaultFields(plain, newKey)) };
      } else {
        keptAsStored++;
        out = asStored(item);
      }
      onProgress(++done, stored.length);
      return out;
    }),
  );
  return {
    request: {
      salt,
      verifier_encrypted: await makeVerifier(newKey),
      current_verifier_encrypted: currentVerifier,
      items,
    },
    newKey,
    keptAsStored,
  };
}

// Items that would be sent back as stored, for the confirmation before a change of PIN.
export async function countUnopenable(stored: VaultItem[], key: CryptoKey): Promise<number> {
  const results = await Promise.all(
    stored.map((item) =>
      openAll(item, key).then(
        () => 0,
        () => 1,
      ),
    ),
  );
  return results.reduce<number>((a, b) => a + b, 0);
}
