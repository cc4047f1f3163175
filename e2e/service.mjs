// A real board service for the browser, window and benchmark runs: `quorvia-server serve` on a
// free loopback port, with a fresh SQLite file and its own signing key in a folder of its own.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.unref();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function stop(child) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const killer = setTimeout(() => child.kill("SIGKILL"), 5_000);
    child.once("exit", () => {
      clearTimeout(killer);
      done();
    });
    child.kill("SIGTERM");
  });
}

async function waitForHealth(base, child, log) {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null)
      throw new Error(
        `quorvia-server exited with ${child.exitCode} before it was ready:\n${log()}`,
      );
    try {
      if ((await fetch(`${base}/api/health`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(
    `quorvia-server did not answer /api/health within 20 s:\n${log()}`,
  );
}

/**
 * Starts the service and resolves once it answers /api/health. A few attempts, each on a new
 * port, since a probed port may be taken before the service binds it.
 *
 * options.bin      the quorvia-server program
 * options.args     further `serve` arguments
 * options.webRoot  the web build to serve, if any
 * options.downloads  also serve an empty folder under /downloads/
 * options.name     names the temporary folder
 * options.prepare  ({ file, cli }) => void: runs before the first start, on the SQLite file
 *                  (cli(args, input) runs `quorvia-server <args> --db <it>`)
 */
export async function startService({
  bin,
  args = [],
  webRoot,
  downloads = false,
  name = "service",
  prepare,
}) {
  const dir = mkdtempSync(join(tmpdir(), `quorvia-${name}-`));
  const file = join(dir, "quorvia.db");
  const db = `sqlite:${file}`;
  const downloadsDir = downloads ? join(dir, "downloads") : undefined;
  if (downloadsDir) mkdirSync(downloadsDir);
  const cli = (cliArgs, input = "") => {
    const r = spawnSync(bin, [...cliArgs, "--db", db], {
      input,
      encoding: "utf8",
    });
    if (r.status !== 0)
      throw new Error(
        `quorvia-server ${cliArgs.slice(0, 2).join(" ")} failed (${r.status}): ${r.stderr}${r.stdout}`,
      );
    return r.stdout;
  };
  let lastError;
  try {
    await prepare?.({ file, cli });
    for (let attempt = 0; attempt < 3; attempt++) {
      const port = await freePort();
      const base = `http://127.0.0.1:${port}`;
      const child = spawn(
        bin,
        [
          "serve",
          "--listen",
          `127.0.0.1:${port}`,
          "--db",
          db,
          ...(webRoot ? ["--web-root", webRoot] : []),
          ...(downloadsDir ? ["--downloads-dir", downloadsDir] : []),
          // Kept with the run's database, never in the tester's own data folder.
          "--vapid-key-file",
          join(dir, "vapid.key"),
          ...args,
        ],
        { stdio: ["ignore", "ignore", "pipe"] },
      );
      let output = "";
      child.stderr.on("data", (chunk) => {
        output = (output + chunk).slice(-8_000);
      });
      child.on("error", (error) => (output += `\n${error}`));
      const log = () => output;
      try {
        await waitForHealth(base, child, log);
      } catch (error) {
        lastError = error;
        await stop(child);
        continue;
      }
      return service({ bin, dir, db, base, downloadsDir, child, log, cli });
    }
  } catch (error) {
    lastError = error;
  }
  rmSync(dir, { recursive: true, force: true });
  throw lastError;
}

function service({ dir, db, base, downloadsDir, child, log, cli }) {
  /** A request to /api + path: the parsed body of a 2xx answer; throws on any other. */
  const api = async (token, method, path, body) => {
    const headers = { Accept: "application/json" };
    if (body !== undefined) headers["Content-Type"] = "application/json";
    if (token) headers.Authorization = `Bearer ${token}`;
    const answer = await fetch(`${base}/api${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await answer.text();
    if (!answer.ok)
      throw new Error(`${method} ${path} answered ${answer.status}: ${text}`);
    return text ? JSON.parse(text) : undefined;
  };
  const createUser = ({ email, password, name }) => {
    cli(
      ["user", "add", "--email", email, ...(name ? ["--name", name] : [])],
      `${password}\n`,
    );
    return { email, password };
  };
  const login = async (email, password) => {
    const answer = await api(null, "POST", "/auth/login-password", {
      email,
      password,
    });
    return { token: answer.access_token, user: answer.user };
  };
  return {
    base,
    apiBase: `${base}/api`,
    pid: child.pid,
    db,
    downloadsDir,
    log,
    api,
    createUser,
    login,
    /** An account made with the CLI, signed in: { token, user }. */
    async signedInUser(email, name) {
      const password = "service-test-password";
      createUser({ email, password, name });
      return login(email, password);
    },
    async close() {
      await stop(child);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
