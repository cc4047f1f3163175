// The real host window on the fixture pages (host/tests/fixture_pages), driven by WebKitWebDriver
// under the Xvfb that ./run starts.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  hostSessions,
  until,
  xdo,
  tool,
  hostWindow,
  windowSize,
  sleep,
} from "./webdriver.mjs";
import { fakeGoogle } from "./fake-google.mjs";

const binary = process.env.QUORVIA_FIXTURE_HOST;
const fakeBrowser = fileURLToPath(
  new URL("./fake-browser.mjs", import.meta.url),
);
const recordBrowser = fileURLToPath(
  new URL("./record-browser.sh", import.meta.url),
);
const withSession = hostSessions(binary);

describe("pages and origin", () => {
  test("the landing page loads from quorvia://localhost with the bridge in place before its first script", async () => {
    await withSession([], async (s) => {
      assert.equal(await s.url(), "quorvia://localhost/");
      const [origin, atFirstScript, secure, ua, scriptRan] = await s.exec(
        "return [location.origin, window.__bridgeAtFirstScript, window.isSecureContext, navigator.userAgent, document.documentElement.dataset.scriptRan]",
      );
      assert.equal(origin, "quorvia://localhost");
      assert.equal(atFirstScript, "object");
      assert.equal(secure, true);
      assert.match(ua, /Quorvia\/0\.3\.0/);
      assert.equal(scriptRan, "yes");
      // Told nothing else, the host points the pages at the person's own service.
      assert.equal(
        await s.exec("return window.__QUORVIA__.settings.apiBase"),
        "http://127.0.0.1:8787/api",
      );
    });
  });

  test("routes answer through the fallback chain, and same-origin fetch gets the right types", async () => {
    await withSession([], async (s) => {
      const routes = [
        ["quorvia://localhost/app", "Fixture board"],
        ["quorvia://localhost/app/?add=1", "Fixture board"],
        ["quorvia://localhost/app%2Fvault", "Fixture vault"],
        ["quorvia://localhost/app/index", "Fixture landing"],
        ["quorvia://localhost/no/such/page", "Fixture landing"],
      ];
      for (const [url, title] of routes) {
        await s.navigate(url);
        assert.equal(await s.title(), title, url);
        assert.equal(
          await s.exec("return typeof window.__QUORVIA__.invoke"),
          "function",
          url,
        );
      }
      const answers = await s.execAsync(`
        const done = arguments[arguments.length - 1];
        Promise.all(['/data.json', '/icons/logo.svg', '/robots.txt', '/nothing/here'].map(async (p) => {
          const r = await fetch(p);
          return [p, r.status, r.headers.get('content-type'), (await r.text()).length > 0];
        })).then(done, (e) => done(String(e)));`);
      assert.deepEqual(answers, [
        ["/data.json", 200, "application/json", true],
        ["/icons/logo.svg", 200, "image/svg+xml", true],
        ["/robots.txt", 200, "text/plain", true],
        ["/nothing/here", 200, "text/html", true],
      ]);
    });
  });
});

describe("bridge", () => {
  test("invoke rejects unknown commands and bad arguments with plain text", async () => {
    await withSession([], async (s) => {
      const results = await s.execAsync(`
        const done = arguments[arguments.length - 1];
        const settle = (p) => p.then((v) => ['resolved', v], (e) => ['rejected', typeof e, e]);
        Promise.all([
          settle(window.__QUORVIA__.invoke('open_file', { path: '/etc/passwd' })),
          settle(window.__QUORVIA__.invoke('google_oauth_login', { clientSecret: 's' })),
          settle(window.__QUORVIA__.invoke('google_oauth_login', { clientId: 'id', clientSecret: 5 })),
          settle(window.__QUORVIA__.invoke('google_oauth_login')),
        ]).then(done);`);
      assert.deepEqual(results, [
        ["rejected", "string", "unknown command: open_file"],
        [
          "rejected",
          "string",
          "invalid args `clientId` for command `google_oauth_login`: missing required key clientId",
        ],
        [
          "rejected",
          "string",
          "invalid args `clientSecret` for command `google_oauth_login`: expected a string",
        ],
        [
          "rejected",
          "string",
          "invalid args `clientId` for command `google_oauth_login`: missing required key clientId",
        ],
      ]);
      // A page from elsewhere that reaches the message handler gets nothing done.
      await s.navigate("data:text/html,<p>elsewhere</p>");
      const foreign = await s.execAsync(`
        const done = arguments[arguments.length - 1];
        const call = JSON.stringify({ command: 'google_oauth_login', args: { clientId: 'a', clientSecret: 'b' } });
        window.webkit.messageHandlers.quorvia.postMessage(call).then(
          (v) => done(['resolved', v]), (e) => done(['rejected', String(e && e.message)]));`);
      assert.deepEqual(foreign, [
        "rejected",
        "host calls are accepted only from the app's own pages",
      ]);
      await s.navigate("quorvia://localhost/");
      // The bridge object cannot be replaced by a page.
      assert.equal(
        await s.exec(
          "try { window.__QUORVIA__ = null; } catch (e) {} return typeof window.__QUORVIA__",
        ),
        "object",
      );
    });
  });

  test("google_oauth_login resolves with the id_token through browser, loopback and token endpoint", async () => {
    const google = await fakeGoogle();
    try {
      await withSession(google.hostArgs(fakeBrowser), async (s) => {
        const results = await s.execAsync(`
          const done = arguments[arguments.length - 1];
          const settle = (p) => p.then((v) => ['resolved', v], (e) => ['rejected', e]);
          Promise.all([
            settle(window.__QUORVIA__.invoke('google_oauth_login', { clientId: 'desktop-id', clientSecret: 'desktop-secret' })),
            settle(window.__QUORVIA__.invoke('google_oauth_login', { clientId: 'decline', clientSecret: 'desktop-secret' })),
          ]).then(done);`);
        assert.equal(results[0][0], "resolved");
        const payload = JSON.parse(
          Buffer.from(results[0][1].split(".")[1], "base64url"),
        );
        assert.equal(payload.aud, "desktop-id");
        assert.deepEqual(results[1], [
          "rejected",
          "Google sign-in error: access_denied",
        ]);
      });
      assert.equal(google.tokenRequests.length, 1);
      assert.equal(
        google.tokenRequests[0].get("client_secret"),
        "desktop-secret",
      );
    } finally {
      await google.close();
    }
  });
});

describe("storage", () => {
  test("localStorage and IndexedDB survive a restart of the host", async () => {
    const mark = `mark-${Date.now()}`;
    await withSession([], async (s) => {
      const stored = await s.execAsync(
        `
        const [mark, done] = arguments;
        localStorage.setItem('e2e_mark', mark);
        const open = indexedDB.open('e2e-db', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('kv');
        open.onerror = () => done('open failed');
        open.onsuccess = () => {
          const tx = open.result.transaction('kv', 'readwrite');
          tx.objectStore('kv').put(mark, 'mark');
          tx.oncomplete = () => { open.result.close(); done('ok'); };
          tx.onerror = () => done('write failed');
        };`,
        mark,
      );
      assert.equal(stored, "ok");
    });
    await sleep(300);
    await withSession([], async (s) => {
      const read = await s.execAsync(`
        const done = arguments[arguments.length - 1];
        const fromStorage = localStorage.getItem('e2e_mark');
        const open = indexedDB.open('e2e-db', 1);
        open.onerror = () => done([fromStorage, 'open failed']);
        open.onsuccess = () => {
          const get = open.result.transaction('kv').objectStore('kv').get('mark');
          get.onsuccess = () => done([fromStorage, get.result]);
          get.onerror = () => done([fromStorage, 'read failed']);
        };`);
      assert.deepEqual(read, [mark, mark]);
    });
  });
});

describe("window", () => {
  test("starts at 420 × 620 and keeps its size limits (360–520 wide, at least 600 high)", async () => {
    await withSession([], async (s) => {
      const [id] = await hostWindow();
      assert.deepEqual(await windowSize(id), { width: 420, height: 620 });
      const cases = [
        [200, 200, { width: 360, height: 600 }],
        [900, 1000, { width: 520, height: 1000 }],
        [480, 700, { width: 480, height: 700 }],
      ];
      for (const [w, h, expected] of cases) {
        await xdo("windowsize", id, String(w), String(h));
        let size;
        for (let i = 0; i < 20; i++) {
          await sleep(100);
          size = await windowSize(id);
          if (size.width === expected.width && size.height === expected.height)
            break;
        }
        assert.deepEqual(size, expected, `asked ${w} × ${h}`);
      }
      // Through the web view's own window API as well.
      const rect = await s.setRect({ width: 100, height: 100 });
      assert.deepEqual([rect.width, rect.height], [360, 600]);
    });
  });

  test("offers no maximize function and carries its title and icon", async () => {
    await withSession([], async () => {
      const [id] = await hostWindow();
      const props = await tool(
        "xprop",
        "-id",
        id,
        "_MOTIF_WM_HINTS",
        "_NET_WM_ICON",
        "WM_NAME",
      );
      const hints =
        /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (0x[0-9a-f]+), (0x[0-9a-f]+)/.exec(
          props,
        );
      assert.ok(hints, props);
      const functionsGiven = Number(hints[1]) & 1;
      const functions = Number(hints[2]);
      const MAXIMIZE = 0x10;
      assert.equal(functionsGiven, 1);
      assert.equal(functions & MAXIMIZE, 0);
      assert.match(props, /Icon \(32 x 32\)/);
      assert.match(props, /WM_NAME\(\w+\) = "Quorvia"/);
      // The icon is the stored application icon (the fixture's: top half 0x123456, bottom half
      // 0xabcdef, opaque), not one of the host's own making.
      const raw = await tool(
        "xprop",
        "-id",
        id,
        "-f",
        "_NET_WM_ICON",
        "32c",
        "_NET_WM_ICON",
      );
      const values = raw
        .slice(raw.indexOf("=") + 1)
        .split(",")
        .map((v) => Number(v.trim()));
      assert.deepEqual(values.slice(0, 2), [32, 32]);
      const argb = values.slice(2, 2 + 32 * 32);
      const colours = (part) => [...new Set(part)].map((v) => v.toString(16));
      assert.deepEqual(colours(argb.slice(0, 16 * 32)), ["ff123456"]);
      assert.deepEqual(colours(argb.slice(16 * 32)), ["ffabcdef"]);
    });
  });

  test("Ctrl+plus, Ctrl+minus and Ctrl+wheel leave the zoom unchanged", async () => {
    await withSession([], async (s) => {
      const [id] = await hostWindow();
      await s.exec(`
        window.__wheels = 0; window.__ctrlWheels = 0; window.__keys = '';
        addEventListener('wheel', (e) => (e.ctrlKey ? window.__ctrlWheels++ : window.__wheels++), { passive: true });
        addEventListener('keydown', (e) => (window.__keys += e.key + ' '));`);
      const zoom = () =>
        s.exec(
          "return [window.innerWidth, window.devicePixelRatio, visualViewport.scale]",
        );
      const before = await zoom();
      await xdo("windowfocus", id);
      // Input reaches the page: a plain wheel turn scrolls it and a plain key arrives. Until the
      // pointer's arrival has been processed, GTK may not route wheel turns to the view: retry.
      await s.exec('document.body.style.height = "5000px"');
      let wheels, scrolled, keys;
      for (let i = 0; i < 20; i++) {
        await xdo("mousemove", "--window", id, "200", "300");
        await sleep(100);
        await xdo("click", "1");
        await xdo("click", "5");
        if (i === 0) await xdo("key", "a");
        await sleep(150);
        [wheels, scrolled, keys] = await s.exec(
          "return [window.__wheels, window.scrollY, window.__keys]",
        );
        if (wheels >= 1 && scrolled > 0 && keys) break;
      }
      assert.ok(
        wheels >= 1 && scrolled > 0,
        "a plain wheel turn reaches the page",
      );
      assert.match(keys, /a/);
      await xdo(
        "key",
        "ctrl+plus",
        "ctrl+equal",
        "ctrl+plus",
        "ctrl+minus",
        "ctrl+0",
      );
      await xdo("keydown", "ctrl");
      await xdo("click", "--repeat", "3", "4");
      await xdo("keyup", "ctrl");
      await xdo("click", "5"); // a plain turn after them, as a marker that input still flows
      for (
        let i = 0;
        i < 20 && (await s.exec("return window.__wheels")) <= wheels;
        i++
      )
        await sleep(100);
      assert.deepEqual(await zoom(), before);
      // The host swallows Ctrl+wheel before the web view sees it, so nothing can zoom on it.
      assert.equal(await s.exec("return window.__ctrlWheels"), 0);
    });
  });

  test("two copies of the host each show their own window", async () => {
    const second = spawn(binary, [], { stdio: "ignore" });
    try {
      await withSession([], async () => {
        let ids = [];
        for (let i = 0; i < 50 && ids.length < 2; i++) {
          ids = await hostWindow();
          if (ids.length < 2) await sleep(100);
        }
        assert.equal(ids.length, 2);
      });
    } finally {
      second.kill("SIGTERM");
    }
  });
});

describe("navigation and crashes", () => {
  const opened = () =>
    readFile(join(process.env.QUORVIA_E2E_WORK, "opened.txt"), "utf8").catch(
      () => "",
    );

  test("links to outside sites open in the browser while the window stays on the app", async () => {
    await withSession([`--browser=${recordBrowser}`], async (s) => {
      await s.exec("window.__stayed = true");
      // Real clicks: a new window is only asked for on a user's gesture.
      const follow = async (href, target) => {
        await s.exec(
          `const a = document.createElement('a');
          a.id = 'link'; a.href = arguments[0]; a.target = arguments[1]; a.textContent = 'link';
          a.style = 'position:fixed;top:0;left:0;font-size:40px;z-index:9';
          document.getElementById('link')?.remove();
          document.body.append(a);`,
          href,
          target,
        );
        await s.click(await s.findCss("#link"));
      };
      await follow("https://example.com/help", "");
      await follow("mailto:help@example.com", "");
      await follow("https://example.org/new-window", "_blank");
      const seen = await until(
        opened,
        (t) => t.split("\n").filter(Boolean).length >= 3,
      );
      assert.deepEqual(seen.split("\n").filter(Boolean).sort(), [
        "https://example.com/help",
        "https://example.org/new-window",
        "mailto:help@example.com",
      ]);
      assert.equal(await s.url(), "quorvia://localhost/");
      assert.equal(await s.exec("return window.__stayed"), true);
      // The app's own page asked for in a new window opens in this one.
      await follow("quorvia://localhost/app", "_blank");
      assert.equal(
        await until(
          () => s.title(),
          (t) => t === "Fixture board",
        ),
        "Fixture board",
      );
    });
  });

  test("a crashed web process brings the page back", async () => {
    // Without WebDriver, which ends its session when the page crashes: the host reports each
    // finished page load on stdout and what it does about the crash on stderr.
    const host = spawn(binary, ["--print-load-time"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    host.stdout.on("data", (d) => (out += d));
    host.stderr.on("data", (d) => (err += d));
    const loads = () =>
      out.split("\n").filter((l) => l.startsWith("load-finished")).length;
    try {
      assert.equal(
        await until(loads, (n) => n >= 1),
        1,
        "the first page loads",
      );
      await sleep(300);
      const first = loads();
      const children = (
        await tool("ps", "-o", "pid=,comm=", "--ppid", String(host.pid))
      )
        .split("\n")
        .map((l) => l.trim().split(/\s+/))
        .filter(([, comm]) => /WebProces/.test(comm ?? ""));
      assert.ok(children.length > 0, "the host has a web process");
      for (const [pid] of children) process.kill(Number(pid), "SIGKILL");
      assert.ok(
        (await until(loads, (n) => n > first)) > first,
        `page back after the crash: ${err}`,
      );
      assert.match(
        err,
        /the web process crashed; reloading quorvia:\/\/localhost\//,
      );
    } finally {
      host.kill("SIGTERM");
    }
  });
});
