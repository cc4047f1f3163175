// The bridge script's WebView2 transport, run in Node against a stand-in for chrome.webview: the
// script text is taken from host/bridge/script.cpp as the host embeds it. Run by
// scripts/suites/70-windows (`node --test`); on Windows, host/window/webview2/smoke-test.ps1
// checks the same path in the real web view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";

const source = readFileSync(
  new URL("../bridge/script.cpp", import.meta.url),
  "utf8",
);
const script = source
  .slice(source.indexOf('R"JS(') + 5, source.indexOf(')JS"'))
  .replace("@SETTINGS@", '{"apiBase":"http://127.0.0.1:8787/api"}');

function page() {
  const posted = [];
  const listeners = [];
  const window = {
    chrome: {
      webview: {
        postMessage: (text) => posted.push(JSON.parse(text)),
        addEventListener: (type, f) => type === "message" && listeners.push(f),
      },
    },
  };
  runInNewContext(script, { window, Promise, JSON, Object, String });
  const answer = (data) => listeners.forEach((f) => f({ data }));
  return { bridge: window.__QUORVIA__, posted, answer };
}

test("each call is numbered and settled by the answer naming it, in any order, once", async () => {
  const { bridge, posted, answer } = page();
  const first = bridge.invoke("google_oauth_login", {
    clientId: "c",
    clientSecret: "s",
  });
  const second = bridge.invoke("other");
  assert.deepEqual(
    posted.map((p) => [p.id, JSON.parse(p.call)]),
    [
      [
        1,
        {
          command: "google_oauth_login",
          args: { clientId: "c", clientSecret: "s" },
        },
      ],
      [2, { command: "other", args: {} }],
    ],
  );
  answer({ id: 2, ok: false, value: "unknown command: other" });
  answer({ id: 1, ok: true, value: "id.token" });
  answer({ id: 1, ok: false, value: "a second answer changes nothing" });
  answer({ id: 99, ok: true, value: "for no call" });
  answer("not an answer");
  assert.equal(await first, "id.token");
  await assert.rejects(second, (e) => e === "unknown command: other");
});

test("the object is fixed and carries the settings", () => {
  const { bridge } = page();
  assert.equal(bridge.settings.apiBase, "http://127.0.0.1:8787/api");
  assert.ok(Object.isFrozen(bridge) && Object.isFrozen(bridge.settings));
});

test("a call whose arguments cannot be sent is rejected with text, and nothing is posted", async () => {
  const { bridge, posted } = page();
  const loop = {};
  loop.self = loop;
  await assert.rejects(
    bridge.invoke("x", loop),
    (e) => typeof e === "string" && e.length > 0,
  );
  assert.equal(posted.length, 0);
});
