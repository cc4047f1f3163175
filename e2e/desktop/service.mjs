// A real board service for the desktop tests: its own loopback port and SQLite file.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, sleep } from "./webdriver.mjs";

const SERVER_BIN = process.env.QUORVIA_SERVER_BIN;

function stop(child) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const killer = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", () => {
      clearTimeout(killer);
      done();
    });
    child.kill("SIGTERM");
  });
}

// Starts `quorvia-server serve` with the given extra arguments; a few attempts, since a probed
// port may be taken before the service binds it.
export async function startService(extraArgs = []) {
  const dir = mkdtempSync(join(tmpdir(), "quorvia-desktop-service-"));
  const db = `sqlite:${join(dir, "quorvia.db")}`;
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const base = `http://127.0.0.1:${port}`;
    const child = spawn(
      SERVER_BIN,
      [
        "serve",
        "--listen",
        `127.0.0.1:${port}`,
        "--db",
        db,
        "--vapid-key-file",
        join(dir, "vapid.key"),
        ...extraArgs,
      ],
      { stdio: ["ignore", "ignore", "pipe"] },
    );
    let log = "";
    child.stderr.on("data", (d) => (log = (log + d).slice(-8000)));
    let up = false;
    for (let i = 0; i < 200 && child.exitCode === null; i++) {
      try {
        if ((await fetch(`${base}/api/health`)).ok) {
          up = true;
          break;
        }
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    if (!up) {
      await stop(child);
      continue;
    }
    const api = async (token, method, path, body) => {
      const headers = { accept: "application/json" };
      if (body !== undefined) headers["content-type"] = "application/json";
      if (token) headers.authorization = `Bearer ${token}`;
      const res = await fetch(`${base}/api${path}`, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      if (!res.ok)
        throw new Error(`${method} ${path} answered ${res.status}: ${text}`);
      return text ? JSON.parse(text) : undefined;
    };
    return {
      apiBase: `${base}/api`,
      api,
      log: () => log,
      // An account made with the CLI, signed in: { token, user }.
      async signedInUser(email, name = "Desktop Tester") {
        const password = "desktop-e2e-password";
        const made = spawnSync(
          SERVER_BIN,
          ["user", "add", "--email", email, "--name", name, "--db", db],
          {
            input: `${password}\n`,
            encoding: "utf8",
          },
        );
        if (made.status !== 0)
          throw new Error(`user add failed: ${made.stderr}${made.stdout}`);
        const answer = await api(null, "POST", "/auth/login-password", {
          email,
          password,
        });
        return { token: answer.access_token, user: answer.user };
      },
      async close() {
        await stop(child);
        rmSync(dir, { recursive: true, force: true });
      },
    };
  }
  rmSync(dir, { recursive: true, force: true });
  throw new Error("quorvia-server did not start");
}
