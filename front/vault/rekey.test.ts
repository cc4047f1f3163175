// @vitest-environment node
// WebCrypto as Node ships it; jsdom has none.
import { describe, expect, it } from 'vitest';
import {
  checkVerifier,
  deriveVaultKey,
  makeVerifier,
  newVaultSalt,
  openVaultItems,
  sealVaultFields,
  type VaultItem,
} from './crypto';
import { countUnopenable, planRekey } from './rekey';

describe('planRekey', () => {
  it('re-seals what opens under the new PIN and sends back untouched what does not', async () => {
    const salt = await newVaultSalt();
    const oldKey = await deriveVaultKey('1111', salt);
    const stranger = await deriveVaultKey('9999', salt);
    const verifier = await makeVerifier(oldKey);
    const good = await sealVaultFields(
      { username: 'ali', url: 'https://mail.example', secret: 'رمز', note: '' },
      oldKey,
    );
    // Its user name opens, its secret doesn't: it must not be re-sealed from a placeholder.
    const damaged: VaultItem = {
      id: 7,
      type: 'BANK',
      title: 'Bank',
      username: (await sealVaultFields({ username: 'x', url: '', secret: 'y', note: '' }, oldKey))
        .username,
      secret_encrypted: (
        await sealVaultFields({ username: '', url: '', secret: 'z', note: '' }, stranger)
      ).secret_encrypted,
      note_encrypted: null,
    };
    const stored: VaultItem[] = [{ id: 3, type: 'SITE', title: 'Mail', ...good }, damaged];

    expect(await countUnopenable(stored, oldKey)).toBe(1);
    const progress: string[] = [];
    const plan = await planRekey(stored, oldKey, verifier, '2468', (d, t) =>
      progress.push(`${d} / ${t}`),
    );
    expect(progress).toEqual(['1 / 2', '2 / 2']);
    expect(plan.keptAsStored).toBe(1);
    expect(plan.request.current_verifier_encrypted).toBe(verifier);
    expect(plan.request.salt).not.toBe(salt);

    const newKey = await deriveVaultKey('2468', plan.request.salt);
    expect(await checkVerifier(plan.request.verifier_encrypted, newKey)).toBe(true);
    expect(await checkVerifier(plan.request.verifier_encrypted, oldKey)).toBe(false);

    const [resealed, kept] = plan.request.items;
    if (!resealed) throw new Error('nothing re-sealed');
    expect(kept).toEqual({
      id: 7,
      username: damaged.username,
      secret_encrypted: damaged.secret_encrypted,
    });
    const [opened] = await openVaultItems([{ ...resealed, type: 'SITE', title: 'Mail' }], newKey);
    expect(opened).toMatchObject({
      id: 3,
      username: 'ali',
      url: 'https://mail.example',
      secret: 'رمز',
      note: null,
    });
    expect(resealed).not.toHaveProperty('note_encrypted');
  });
});
