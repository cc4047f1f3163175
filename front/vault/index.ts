export * from './crypto';
export { VaultKeyHolder, vaultKeyHolder } from './keyHolder';
