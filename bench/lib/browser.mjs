// What the browser benchmarks share: a board service of their own on a free loopback port with
// a fresh SQLite file, accounts on it, Debian's Chromium, and the median.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// Debian's Chromium, and the switches every bench starts it with.
export const CHROMIUM = "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
];

export function launchChromium() {
  // The front end's own copy of playwright-core, wherever the bench is started from.
  const require = createRequire(
    new URL("../../front/package.json", import.meta.url),
  );
  const { chromium } = require("playwright-core");
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
}

/** A browser context of its own, signed in as `session` ({ token, user }) the way the sign-in
 *  screen leaves it, at a desktop size; with its first page. */
export async function signedInPage(browser, session) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
  });
  await context.addInitScript(({ token, user }) => {
    localStorage.setItem("user_token", token);
    localStorage.setItem("user_info", JSON.stringify(user));
  }, session);
  return { context, page: await context.newPage() };
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const s = createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

/** Starts `server` serving `webRoot`; resolves once it answers /api/health. */
export async function startService(server, webRoot, name) {
  const dir = mkdtempSync(join(tmpdir(), `quorvia-bench-${name}-`));
  const db = `sqlite:${join(dir, "bench.db")}`;
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const child = spawn(
    server,
    [
      "serve",
      "--listen",
      `127.0.0.1:${port}`,
      "--db",
      db,
      "--web-root",
      webRoot,
      "--vapid-key-file",
      join(dir, "vapid.key"),
    ],
    { stdio: ["ignore", "ignore", "ignore"] },
  );
  const close = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
    }
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const deadline = Date.now() + 20_000;
    for (;;) {
      try {
        if ((await fetch(`${base}/api/health`)).ok) break;
      } catch {}
      if (Date.now() > deadline) throw new Error("service did not start");
      await new Promise((r) => setTimeout(r, 100));
    }
  } catch (error) {
    await close();
    throw error;
  }

  const api = async (token, method, path, body) => {
    const res = await fetch(`${base}/api${path}`, {
      method,
      headers: {
        "Content-Type": "application/json",
        Authorization: `Bearer ${token}`,
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok)
      throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
    return res.json();
  };
  const account = async (email) => {
    const password = "bench-password-1";
    const made = spawnSync(
      server,
      ["user", "add", "--email", email, "--db", db],
      { input: `${password}\n` },
    );
    if (made.status !== 0) throw new Error(`user add: ${made.stderr}`);
    const res = await fetch(`${base}/api/auth/login-password`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password }),
    });
    const { access_token: token, user } = await res.json();
    return { token, user };
  };
  return { base, api, account, close };
}
