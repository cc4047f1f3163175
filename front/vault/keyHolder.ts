// The one place the vault key lives while unlocked: memory only, so a reload or restart starts
// locked.
type Listener = (key: CryptoKey | null) => void;

export class VaultKeyHolder {
  private current: CryptoKey | null = null;
  private listeners = new Set<Listener>();

  get key(): CryptoKey | null {
    return this.current;
  }

  unlock(key: CryptoKey): void {
    this.set(key);
  }

  lock(): void {
    this.set(null);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(key: CryptoKey | null) {
    if (this.current === key) return;
    this.current = key;
    for (const l of this.listeners) l(key);
  }
}

export const vaultKeyHolder = new VaultKeyHolder();
