// Measures, in Chromium: navigation to the day list painted, and pressing "Add" to the
// new card painted (medians), for a day of 200 tasks and for an empty week.
import { launchChromium, median, startService } from "../lib/service.mjs";

const [server, webRoot, runsArg] = process.argv.slice(2);
const RUNS = Math.max(1, Math.min(100, Number(runsArg) || 20));
const FULL_DAY = 200;
const QUEUED = 500;

const { base, api, account, close } = await startService(server, webRoot, "board");
let browser;
try {
  const today = new Date().toISOString().slice(0, 10);
  const empty = await account("empty@bench.test");
  const full = await account("full@bench.test");
  for (let i = 0; i < FULL_DAY; i += 1) {
    await api(full.token, "POST", "/tasks", {
      title: `Task number ${i + 1}`,
      day: today,
      is_important: false,
      type: "TASK",
    });
  }

  browser = await launchChromium();

  async function measure(session, expectedCards) {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 800 },
    });
    await context.addInitScript(({ token, user }) => {
      localStorage.setItem("user_token", token);
      localStorage.setItem("user_info", JSON.stringify(user));
    }, session);
    const page = await context.newPage();
    const cards = () =>
      document.querySelectorAll('ul[aria-label="Open tasks"] > li').length;
    const loads = [];
    for (let i = 0; i < RUNS; i += 1) {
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
      loads.push(Date.now() - t0);
    }
    const adds = [];
    const field = page.getByPlaceholder(
      "Capture a thought before it slips away…",
    );
    for (let i = 0; i < RUNS; i += 1) {
      await field.fill(`Bench capture ${i}`);
      // Timed inside the page: from the press to the first frame that shows the new card.
      adds.push(
        await page.evaluate(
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
        ),
      );
      await page.waitForLoadState("networkidle");
    }
    await context.close();
    return { load: median(loads), add: median(adds) };
  }

  const baseline = await measure(empty, 0);
  const loaded = await measure(full, FULL_DAY);
  const line = (name, ours, base) =>
    console.log(
      `${name.padEnd(34)} ${String(ours.toFixed(1)).padStart(8)} ms   baseline ${String(base.toFixed(1)).padStart(8)} ms   ratio ${(ours / base).toFixed(2)}`,
    );
  console.log(
    `board: ${FULL_DAY} tasks on the shown day vs an empty week, median of ${RUNS}, Chromium 1280x800`,
  );
  line("navigation to day list painted", loaded.load, baseline.load);
  line('"Add" to new card painted', loaded.add, baseline.add);

  // The change queue: replaying 500 queued creates against sending the same 500 requests
  // one after another from the same page, with the same headers.
  const queued = await account("queue@bench.test");
  const context = await browser.newContext();
  await context.addInitScript(({ token, user }) => {
    localStorage.setItem("user_token", token);
    localStorage.setItem("user_info", JSON.stringify(user));
  }, queued);
  const page = await context.newPage();
  await page.goto(`${base}/app`);
  await page.waitForSelector(".empty-box", { timeout: 30_000 });
  const times = await page.evaluate(
    async ({ count, token, userId, day }) => {
      const body = (i) => ({ title: `Queued ${i}`, day, is_important: false, type: "TASK" });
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
          body: JSON.stringify(body(i)),
        });
        await res.text();
      }
      const direct = performance.now() - t0;

      const db = await new Promise((ok, fail) => {
        const open = indexedDB.open("quorvia-offline", 1);
        open.onsuccess = () => ok(open.result);
        open.onerror = () => fail(open.error);
      });
      await new Promise((ok, fail) => {
        const tx = db.transaction("pending_mutations", "readwrite");
        for (let i = 0; i < count; i += 1) {
          tx.objectStore("pending_mutations").add({
            client_op_id: crypto.randomUUID(),
            type: "create",
            payload: { ...body(i), temp_id: -(i + 1) },
            created_at: Date.now(),
            user_id: userId,
          });
        }
        tx.oncomplete = ok;
        tx.onerror = () => fail(tx.error);
      });
      const left = () =>
        new Promise((ok) => {
          const req = db.transaction("pending_mutations").objectStore("pending_mutations").count();
          req.onsuccess = () => ok(req.result);
        });
      const t1 = performance.now();
      window.dispatchEvent(new Event("online"));
      const deadline = t1 + 300_000;
      while ((await left()) > 0 && performance.now() < deadline) {
        await new Promise((r) => setTimeout(r, 10));
      }
      return { direct, replay: performance.now() - t1, left: await left() };
    },
    { count: QUEUED, token: queued.token, userId: queued.user.id, day: today },
  );
  await context.close();
  if (times.left > 0) throw new Error(`${times.left} queued changes were not replayed`);
  console.log(`change queue: ${QUEUED} creates, Chromium`);
  line(`replay of ${QUEUED} queued changes`, times.replay, times.direct);
} finally {
  await browser?.close();
  await close();
}
