// The shapes of service.mjs, for the browser tests' TypeScript.
export function freePort(): Promise<number>;

export interface Session {
  token: string;
  user: Record<string, unknown>;
}

export interface BoardService {
  /** e.g. http://127.0.0.1:40123 — pages live here, the API under /api. */
  base: string;
  apiBase: string;
  pid: number;
  /** The SQLite database URL the service runs on (`sqlite:/tmp/…`). */
  db: string;
  /** The folder it serves under /downloads/ (empty at start), when asked for. */
  downloadsDir: string | undefined;
  /** The end of what the service wrote to stderr. */
  log(): string;
  api<T = unknown>(
    token: string | null,
    method: string,
    path: string,
    body?: unknown,
  ): Promise<T>;
  /** `quorvia-server user add`. */
  createUser(options: { email: string; password: string; name?: string }): {
    email: string;
    password: string;
  };
  /** POST /api/auth/login-password. */
  login(email: string, password: string): Promise<Session>;
  signedInUser(email: string, name?: string): Promise<Session>;
  close(): Promise<void>;
}

export function startService(options: {
  bin: string;
  args?: string[];
  webRoot?: string;
  downloads?: boolean;
  name?: string;
  prepare?: (db: {
    file: string;
    cli(args: string[], input?: string): string;
  }) => unknown;
}): Promise<BoardService>;
