// Measures, in Chromium: navigation to the day list painted, and pressing "Add" to the
// new card painted (medians), for a day of 200 tasks and for an empty week; and replaying
// queued changes against sending them directly.
import { launchChromium, median, signedInPage } from "../lib/browser.mjs";
import { startService } from "../../e2e/service.mjs";

const [server, webRoot, runsArg] = process.argv.slice(2);
const RUNS = Math.max(1, Math.min(100, Number(runsArg) || 20));
const FULL_DAY = 200;
// "paint" or "queue" runs one half alone (handy while working on one of them).
const ONLY = process.env.BOARD_BENCH_ONLY ?? "";
const QUEUED = Math.max(
  1,
  Math.min(2000, Number(process.env.BOARD_BENCH_QUEUED) || 500),
);

const service = await startService({
  bin: server,
  webRoot,
  name: "bench-board",
});
const { base, api, close } = service;
const account = (email) => service.signedInUser(email);
let browser;
try {
  const today = new Date().toISOString().slice(0, 10);
  const empty = await account("empty@bench.test");
  const full = await account("full@bench.test");
  for (let i = 0; i < (ONLY === "queue" ? 0 : FULL_DAY); i += 1) {
    await api(full.token, "POST", "/tasks", {
      title: `Task number ${i + 1}`,
      day: today,
      is_important: false,
      type: "TASK",
    });
  }

  browser = await launchChromium();

  // The two pages take turns, run by run, so that a change in this machine's load
  // between runs falls on both alike.
  async function openBoard(session) {
    return signedInPage(browser, session);
  }

  async function navigate(page, expectedCards) {
    const t0 = Date.now();
    await page.goto(`${base}/app`);
    // Polled every animation frame, so it resolves at the first frame that shows the list.
    await page.waitForFunction(
      (n) =>
        n === 0
          ? !!document.querySelector(".empty-box")
          : document.querySelectorAll('ul[aria-label="Open tasks"] > li')
              .length >= n,
      expectedCards,
      { polling: "raf", timeout: 30_000 },
    );
    return Date.now() - t0;
  }

  async function capture(page, i) {
    await page
      .getByPlaceholder("Capture a thought before it slips away…")
      .fill(`Bench capture ${i}`);
    // Timed inside the page: from the press to the first frame that shows the new card.
    const ms = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const count = () =>
            document.querySelectorAll('ul[aria-label="Open tasks"] > li')
              .length;
          const before = count();
          const button = [...document.querySelectorAll("button")].find(
            (b) => b.textContent === "Add",
          );
          const t0 = performance.now();
          button.click();
          const check = () =>
            count() > before
              ? resolve(performance.now() - t0)
              : requestAnimationFrame(check);
          requestAnimationFrame(check);
        }),
    );
    await page.waitForLoadState("networkidle");
    return ms;
  }

  async function measureBoth() {
    const pages = [
      { ...(await openBoard(empty)), cards: 0, loads: [], adds: [] },
      { ...(await openBoard(full)), cards: FULL_DAY, loads: [], adds: [] },
    ];
    const turns = (i) => (i % 2 === 0 ? pages : [...pages].reverse());
    for (let i = 0; i < RUNS; i += 1) {
      for (const p of turns(i)) p.loads.push(await navigate(p.page, p.cards));
    }
    for (let i = 0; i < RUNS; i += 1) {
      for (const p of turns(i)) p.adds.push(await capture(p.page, i));
    }
    for (const p of pages) await p.context.close();
    const [baseline, loaded] = pages.map((p) => ({
      load: median(p.loads),
      add: median(p.adds),
    }));
    return { baseline, loaded };
  }

  const line = (name, ours, base) =>
    console.log(
      `${name.padEnd(34)} ${String(ours.toFixed(1)).padStart(8)} ms   baseline ${String(base.toFixed(1)).padStart(8)} ms   ratio ${(ours / base).toFixed(2)}`,
    );
  if (ONLY !== "queue") {
    const { baseline, loaded } = await measureBoth();
    console.log(
      `board: ${FULL_DAY} tasks on the shown day vs an empty week, median of ${RUNS}, taking turns, Chromium 1280x800`,
    );
    line("navigation to day list painted", loaded.load, baseline.load);
    line('"Add" to new card painted', loaded.add, baseline.add);
  }

  // The change queue: replaying 500 queued creates against sending the same 500 requests
  // one after another from the same page, with the same headers. The load of this machine
  // shifts within seconds, so the two alternate over a few rounds, each with a fresh
  // account, and each round gives its own ratio.
  const direct = async (page, count, token, day) =>
    page.evaluate(
      async ({ count, token, day }) => {
        const t0 = performance.now();
        for (let i = 0; i < count; i += 1) {
          const res = await fetch("/api/tasks", {
            method: "POST",
            headers: {
              Accept: "application/json, text/plain, */*",
              "Content-Type": "application/json",
              Authorization: `Bearer ${token}`,
              "Idempotency-Key": crypto.randomUUID(),
            },
            body: JSON.stringify({
              title: `Sent ${i}`,
              day,
              is_important: false,
              type: "TASK",
            }),
          });
          await res.text();
        }
        return performance.now() - t0;
      },
      { count, token, day },
    );
  const replay = async (page, count, userId, day) =>
    page.evaluate(
      async ({ count, userId, day }) => {
        const db = await new Promise((ok, fail) => {
          // At the version the page opened it with.
          const open = indexedDB.open("quorvia-offline");
          open.onsuccess = () => ok(open.result);
          open.onerror = () => fail(open.error);
        });
        await new Promise((ok, fail) => {
          const tx = db.transaction("pending_mutations", "readwrite");
          for (let i = 0; i < count; i += 1) {
            tx.objectStore("pending_mutations").add({
              client_op_id: crypto.randomUUID(),
              type: "create",
              payload: {
                title: `Queued ${i}`,
                day,
                is_important: false,
                type: "TASK",
                uid: crypto.randomUUID(),
              },
              created_at: Date.now(),
              user_id: userId,
            });
          }
          tx.oncomplete = ok;
          tx.onerror = () => fail(tx.error);
        });
        // The end of a replay that emptied the queue is marked in local storage; watching
        // that mark keeps the bench's own reads out of the queue's transactions.
        const synced = () =>
          Number(localStorage.getItem("quorvia_last_synced_at") ?? 0);
        const before = synced();
        const t0 = performance.now();
        window.dispatchEvent(new Event("online"));
        const deadline = t0 + 300_000;
        while (synced() === before && performance.now() < deadline) {
          await new Promise((r) => setTimeout(r, 5));
        }
        const elapsed = performance.now() - t0;
        const left = await new Promise((ok) => {
          const req = db
            .transaction("pending_mutations")
            .objectStore("pending_mutations")
            .count();
          req.onsuccess = () => ok(req.result);
        });
        db.close();
        return { elapsed, left };
      },
      { count, userId, day },
    );

  const ROUNDS = ONLY === "paint" ? 0 : 3;
  const rounds = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const session = await account(`queue${round}@bench.test`);
    const context = await browser.newContext();
    await context.addInitScript(({ token, user }) => {
      localStorage.setItem("user_token", token);
      localStorage.setItem("user_info", JSON.stringify(user));
    }, session);
    const page = await context.newPage();
    await page.goto(`${base}/app`);
    await page.waitForSelector(".empty-box", { timeout: 30_000 });
    let sent;
    let replayed;
    if (round % 2 === 0) {
      sent = await direct(page, QUEUED, session.token, today);
      replayed = await replay(page, QUEUED, session.user.id, today);
    } else {
      replayed = await replay(page, QUEUED, session.user.id, today);
      sent = await direct(page, QUEUED, session.token, today);
    }
    await context.close();
    if (replayed.left > 0)
      throw new Error(`${replayed.left} queued changes were not replayed`);
    rounds.push({ sent, replayed: replayed.elapsed });
  }
  if (ROUNDS > 0) {
    console.log(
      `change queue: ${QUEUED} creates, Chromium, ${ROUNDS} rounds (the median round's ratio)`,
    );
    rounds.sort((a, b) => a.replayed / a.sent - b.replayed / b.sent);
    const mid = rounds[ROUNDS >> 1];
    line(`replay of ${QUEUED} queued changes`, mid.replayed, mid.sent);
    console.log(
      `  each round: ${rounds.map((r) => (r.replayed / r.sent).toFixed(2)).join(", ")}`,
    );
  }
} finally {
  await browser?.close();
  await close();
}
