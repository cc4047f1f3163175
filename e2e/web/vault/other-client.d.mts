export function deriveKey(pin: string, salt: string): Promise<CryptoKey>;
export function seal(text: string, key: CryptoKey): Promise<string>;
export function open(sealed: string, key: CryptoKey): Promise<string>;
