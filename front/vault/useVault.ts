// The vault page's logic: its state, the opened list, and set-up, unlock, lock, add, delete and
// the change of PIN. The key lives in the holder only; every opened value goes with it.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { useQuery } from '@tanstack/react-query';
import { queryClient, queryKeys, ServiceError, serviceErrorText } from '../service';
import {
  checkVerifier,
  deriveVaultKey,
  makeVerifier,
  newVaultSalt,
  openVaultItems,
  sealVaultFields,
  type DecryptedVaultItem,
  type PlainFields,
  type VaultItem,
  type VaultItemType,
} from './crypto';
import { vaultKeyHolder } from './keyHolder';
import { planRekey } from './rekey';
import { vaultRequests } from './requests';
import { vaultState } from './view';

export const MESSAGES = {
  mismatch: "The two don't match",
  setUpFailed: "Couldn't set up the vault. Try again.",
  wrongPin: 'Wrong PIN',
  unlockFailed: "Couldn't unlock. Try again.",
  verifyFailed: "Couldn't verify your PIN. Try again.",
  changeFailed: "Couldn't finish changing the PIN — check your connection and try again.",
  saveFailed: "Couldn't save — check your connection and try again.",
  badLink: 'That isn’t a site link. Type it like mail.example.com, or leave it empty.',
} as const;

/** A PIN that passed: its key, and the verifier it passed against (sent with a re-key). */
export interface TestedPin {
  key: CryptoKey;
  verifier: string;
}

/** Tests a PIN against the stored verifier: null for a wrong PIN; throws when the service or
 *  the derivation fails. */
export async function testPin(pin: string): Promise<TestedPin | null> {
  const info = await vaultRequests.unlockInfo();
  performance.mark('vault-unlock-info');
  const key = await deriveVaultKey(pin, info.salt);
  return (await checkVerifier(info.verifier_encrypted, key))
    ? { key, verifier: info.verifier_encrypted }
    : null;
}

const refreshItems = () => queryClient.refetchQueries({ queryKey: queryKeys.vaultItems() });

export async function addVaultItem(
  fields: PlainFields & { type: VaultItemType; title: string },
): Promise<void> {
  const key = vaultKeyHolder.key;
  if (!key) throw new Error('The vault is locked');
  const { type, title, ...plain } = fields;
  await vaultRequests.add({ type, title, ...(await sealVaultFields(plain, key)) });
  await refreshItems();
}

/** After the undo window: a refused delete is not reported; the list is read again either way. */
export function deleteVaultItem(item: DecryptedVaultItem): void {
  void vaultRequests
    .remove(item.id)
    .catch(() => undefined)
    .finally(() => void queryClient.invalidateQueries({ queryKey: queryKeys.vaultItems() }));
}

/**
 * Re-seals every stored item in memory under a key from the new PIN, then hands the whole to the
 * service in one request: either all of it lands or none, and the old PIN keeps working until
 * it has. Items that did not open under the current key go back exactly as stored.
 */
export async function changePin(
  stored: VaultItem[],
  current: TestedPin,
  newPin: string,
  onProgress: (done: number, total: number) => void,
): Promise<void> {
  performance.mark('vault-rekey-start');
  try {
    const plan = await planRekey(stored, current.key, current.verifier, newPin, onProgress);
    performance.mark('vault-rekey-sealed');
    try {
      await vaultRequests.rekey(plan.request);
    } catch (error) {
      // No answer does not mean not applied: if the stored verifier is now ours, it landed.
      if (!(error instanceof ServiceError && error.noResponse)) throw error;
      const info = await vaultRequests.unlockInfo().catch(() => null);
      if (info?.verifier_encrypted !== plan.request.verifier_encrypted) throw error;
    }
    vaultKeyHolder.unlock(plan.newKey);
    performance.mark('vault-rekey-done');
  } finally {
    // Either the stored list is new, or it moved on elsewhere and must be read before a retry.
    await queryClient.invalidateQueries({ queryKey: queryKeys.vaultItems() });
  }
}

function useHeldKey(): CryptoKey | null {
  return useSyncExternalStore(
    (notify) => vaultKeyHolder.subscribe(notify),
    () => vaultKeyHolder.key,
    () => null,
  );
}

/** Opens the sealed list whenever it or the key changes; none while either is missing. */
function useOpenedItems(sealed: VaultItem[] | undefined, key: CryptoKey | null) {
  const [opened, setOpened] = useState<{
    from: VaultItem[];
    key: CryptoKey;
    items: DecryptedVaultItem[];
  } | null>(null);
  useEffect(() => {
    if (!sealed || !key) return;
    let current = true;
    performance.mark('vault-open-start');
    void openVaultItems(sealed, key).then((items) => {
      if (!current) return;
      setOpened({ from: sealed, key, items });
      performance.mark('vault-opened');
    });
    return () => {
      current = false;
    };
  }, [sealed, key]);
  // A list opened under another key or from an older answer is never shown.
  return opened && opened.from === sealed && opened.key === key ? opened.items : null;
}

/** The vault page's state and operations (the screen's view state lives in the screen). */
export function useVault(token: string | null) {
  const key = useHeldKey();
  const status = useQuery({
    queryKey: queryKeys.vaultStatus(),
    queryFn: vaultRequests.status,
    enabled: !!token,
  });
  const items = useQuery({
    queryKey: queryKeys.vaultItems(),
    queryFn: vaultRequests.items,
    enabled: !!token && !!key,
  });
  const opened = useOpenedItems(key ? items.data : undefined, key);
  const state = vaultState(status.data, key);

  const [pin, setPin] = useState('');
  const [confirm, setConfirm] = useState('');
  const [message, setMessage] = useState<string | null>(null);

  // Hidden, left or reloaded: the key goes, and with it every opened value.
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') vaultKeyHolder.lock();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      vaultKeyHolder.lock();
    };
  }, []);

  const setUp = useCallback(async (pin: string, confirm: string) => {
    setMessage(null);
    if (pin !== confirm) {
      setMessage(MESSAGES.mismatch);
      setConfirm('');
      return;
    }
    try {
      const salt = await newVaultSalt();
      const key = await deriveVaultKey(pin, salt);
      await vaultRequests.setUp({ salt, verifier_encrypted: await makeVerifier(key) });
      vaultKeyHolder.unlock(key);
      setPin('');
      setConfirm('');
    } catch {
      setMessage(MESSAGES.setUpFailed);
    }
    await queryClient.invalidateQueries({ queryKey: queryKeys.vaultStatus() });
  }, []);

  const unlock = useCallback(async (typed: string) => {
    setMessage(null);
    performance.mark('vault-unlock-start');
    let tested: TestedPin | null;
    try {
      tested = await testPin(typed);
    } catch (error) {
      // Too many attempts: the service's sentence says how long to wait.
      const limited = error instanceof ServiceError && error.status === 429;
      setMessage(limited ? serviceErrorText(error, MESSAGES.unlockFailed) : MESSAGES.unlockFailed);
      return;
    }
    setPin('');
    if (!tested) {
      setMessage(MESSAGES.wrongPin);
      return;
    }
    vaultKeyHolder.unlock(tested.key);
    performance.mark('vault-unlocked');
  }, []);

  // The fourth digit starts an unlock by itself; the button only retries.
  useEffect(() => {
    if (state === 'locked' && pin.length === 4) void unlock(pin);
  }, [state, pin, unlock]);

  return {
    state,
    statusLoading: status.isLoading,
    sealed: key ? items.data : undefined,
    opened,
    pin,
    setPin,
    confirm,
    setConfirm,
    message,
    setMessage,
    setUp,
    unlock,
    lock: () => vaultKeyHolder.lock(),
  };
}
