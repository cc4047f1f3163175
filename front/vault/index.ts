export * from './crypto';
export { VaultKeyHolder, vaultKeyHolder } from './keyHolder';
export { planRekey, countUnopenable, type RekeyPlan, type RekeyRequest } from './rekey';
export { VaultScreen, type VaultChrome } from './VaultScreen';
