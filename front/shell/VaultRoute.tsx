import { VaultScreen, type VaultChrome } from '../vault';
import { BottomNav } from './AppChrome';

// The vault draws its own frame; the shell lends it the bottom bar, without an add handler so
// that its centre button leads to the board's capture.
const chrome: VaultChrome = { BottomNav: () => <BottomNav /> };

export function VaultRoute() {
  return <VaultScreen chrome={chrome} />;
}
