// Just enough W3C WebDriver, spoken to WebKitWebDriver over fetch.
import { before, after } from "node:test";
import { spawn, execFile } from "node:child_process";
import { createServer } from "node:net";
import { promisify } from "node:util";

const run = promisify(execFile);

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls probe until ok(value) holds, for at most limitMs; answers the last value. A probe that
// throws (the page between loads or processes) counts as not yet.
export async function until(probe, ok, limitMs = 20000) {
  let value;
  for (const end = Date.now() + limitMs; Date.now() < end;) {
    try {
      value = await probe();
      if (ok(value)) break;
    } catch {
      // not yet
    }
    await sleep(100);
  }
  return value;
}

export async function startDriver() {
  const port = await freePort();
  const proc = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  proc.stderr.on("data", (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) break;
    } catch {
      await sleep(50);
    }
  }
  return {
    base,
    log: () => log,
    async stop() {
      proc.kill("SIGTERM");
      await new Promise((r) =>
        proc.exitCode !== null ? r() : proc.once("exit", r),
      );
    },
  };
}

async function call(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok)
    throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// Starts the host binary through the driver; returns a session with small helpers.
export async function openSession(driver, binary, args = []) {
  const value = await call(driver.base, "POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
    },
  });
  const id = value.sessionId;
  const s = (method, path, body) =>
    call(driver.base, method, `/session/${id}${path}`, body);
  return {
    id,
    exec: (script, ...args) => s("POST", "/execute/sync", { script, args }),
    // script gets its arguments, then `done` as the last one.
    execAsync: (script, ...args) =>
      s("POST", "/execute/async", { script, args }),
    navigate: (url) => s("POST", "/url", { url }),
    url: () => s("GET", "/url"),
    title: () => s("GET", "/title"),
    rect: () => s("GET", "/window/rect"),
    setRect: (r) => s("POST", "/window/rect", r),
    findCss: async (css) =>
      Object.values(
        await s("POST", "/element", { using: "css selector", value: css }),
      )[0],
    click: (el) => s("POST", `/element/${el}/click`, {}),
    // Typed key by key into the element, as a person types (React sees every input event).
    type: (el, text) => s("POST", `/element/${el}/value`, { text }),
    clear: (el) => s("POST", `/element/${el}/clear`, {}),
    close: () => call(driver.base, "DELETE", `/session/${id}`),
  };
}

// For one test file: WebKitWebDriver runs around its tests (node:test hooks), and
// withSession(args, body) gives body one session of the host binary for its length.
export function hostSessions(binary) {
  let driver;
  before(async () => {
    driver = await startDriver();
  });
  after(async () => {
    await driver?.stop();
  });
  return async function withSession(args, body) {
    const session = await openSession(driver, binary, args);
    try {
      return await body(session);
    } finally {
      await session.close().catch(() => {});
    }
  };
}

export async function xdo(...args) {
  const { stdout } = await run("xdotool", args);
  return stdout.trim();
}

export async function tool(name, ...args) {
  const { stdout } = await run(name, args);
  return stdout;
}

// The host's visible top-level window, by its title.
export async function hostWindow(title = "Quorvia") {
  for (let i = 0; i < 50; i++) {
    try {
      const ids = (await xdo("search", "--onlyvisible", "--name", `^${title}$`))
        .split("\n")
        .filter(Boolean);
      if (ids.length) return ids;
    } catch {
      // xdotool exits 1 while nothing matches
    }
    await sleep(100);
  }
  throw new Error("no host window");
}

export async function windowSize(id) {
  const info = await tool("xwininfo", "-id", id);
  return {
    width: Number(/Width: (\d+)/.exec(info)[1]),
    height: Number(/Height: (\d+)/.exec(info)[1]),
  };
}
