// The vault's calls to the board service. Only sealed strings, a salt and titles ever leave.
import { serviceClient } from '../service';
import type { SealedFields, VaultItem, VaultItemType } from './crypto';
import type { RekeyRequest } from './rekey';

export interface VaultStatus {
  set_up: boolean;
}

export interface UnlockInfo {
  salt: string;
  verifier_encrypted: string;
}

export type NewVaultItem = SealedFields & { type: VaultItemType; title: string };

// A write the browser may send twice (it resends on a dropped connection) is applied once: the
// service answers a repeat of the key with the first answer.
const once = () => ({ headers: { 'Idempotency-Key': crypto.randomUUID() } });

export const vaultRequests = {
  status: () => serviceClient.get<VaultStatus>('/vault/status'),
  setUp: (config: UnlockInfo) => serviceClient.post<unknown>('/vault/setup', config),
  // Never cached: every PIN test reads it afresh (and the service counts each read).
  unlockInfo: () => serviceClient.get<UnlockInfo>('/vault/unlock-info'),
  items: () => serviceClient.get<VaultItem[]>('/vault/items'),
  add: (item: NewVaultItem) => serviceClient.post<unknown>('/vault/items', item, once()),
  remove: (id: VaultItem['id']) => serviceClient.delete<unknown>(`/vault/items/${id}`),
  rekey: (request: RekeyRequest) => serviceClient.post<unknown>('/vault/rekey', request, once()),
};
