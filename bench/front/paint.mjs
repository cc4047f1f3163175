// First contentful paint and Total Blocking Time of the public pages on a throttled phone profile
// (slow 4G and a CPU four times slower, through Chromium's DevTools protocol), medians of a few
// cold loads each; blocking time also from the renderer's CPU time in loads that Chromium traces
// itself, with no DevTools session attached (see startupTrace). Baselines from the same run: the
// offline page (no script, style sheet or font) under the same throttling, and the goals (1.8 s,
// 200 ms).
//
//   node bench/front/paint.mjs <front/out> [runs]
//   FRONT_PAINT_TASKS=1 also lists what each traced load spends its blocking tasks on.
import { spawn } from "node:child_process";
import {
  createReadStream,
  existsSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import {
  CHROMIUM,
  CHROMIUM_ARGS,
  launchChromium,
  median,
} from "../lib/browser.mjs";

const root = process.argv[2] ?? "front/out";
const RUNS = Math.max(1, Math.min(15, Number(process.argv[3]) || 5));
const PAGES = [
  ["landing", "/"],
  ["sign-in", "/auth"],
  ["download", "/dl"],
];
const GOAL_FCP = 1800;
const GOAL_TBT = 200;
const TASKS = process.env.FRONT_PAINT_TASKS === "1";

// DevTools-level slow 4G: request latency and throughput as page-audit tools apply them.
const SLOW_4G = {
  offline: false,
  latency: 562.5,
  downloadThroughput: (1474.56 * 1024) / 8,
  uploadThroughput: (675 * 1024) / 8,
};
const CPU_SLOWDOWN = 4;
// How long a startup trace records: a cold load on slow 4G is quiet well within it.
const TRACE_SECONDS = 12;

// The types the service sends, from the programs' one table.
const TYPES = Object.fromEntries(
  [
    ...readFileSync(
      new URL("../../common/media_types.hpp", import.meta.url),
      "utf8",
    ).matchAll(/^\s*\{"(\.[a-z0-9]+)", "([^"]+)", "[^"]*"\},$/gm),
  ].map(([, ext, type]) => [ext, type]),
);
if (!TYPES[".html"]) throw new Error("common/media_types.hpp: no rows read");

const contentType = (file) =>
  TYPES[extname(file).toLowerCase()] ?? "application/octet-stream";

// The stored pages as the web server serves them: /dl is dl.html, anything unknown the 404 page.
function fileFor(urlPath) {
  const path =
    normalize(decodeURIComponent(urlPath.split("?")[0])).replace(/\/+$/, "") ||
    "/index";
  for (const candidate of [path, `${path}.html`, join(path, "index.html")]) {
    const file = join(root, candidate);
    if (file.startsWith(root) && existsSync(file) && statSync(file).isFile())
      return file;
  }
  return join(root, "404.html");
}

const server = createServer((req, res) => {
  const file = fileFor(req.url);
  res.writeHead(200, {
    "Content-Type": contentType(file),
  });
  createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

// The same pages over a slow 4G link of our own, for the loads traced without DevTools (and so
// without its network throttling): each answer waits the link's latency, then all answers share
// its throughput, a slice every 10 ms.
const sending = new Set();
let linkTimer = null;
function pump() {
  const slice = (SLOW_4G.downloadThroughput / 100 / sending.size) | 0;
  for (const answer of sending) {
    if (answer.res.destroyed) {
      sending.delete(answer);
      continue;
    }
    const end = Math.min(answer.body.length, answer.offset + slice);
    answer.res.write(answer.body.subarray(answer.offset, end));
    answer.offset = end;
    if (end === answer.body.length) {
      answer.res.end();
      sending.delete(answer);
    }
  }
  if (sending.size === 0) {
    clearInterval(linkTimer);
    linkTimer = null;
  }
}
const shapedServer = createServer((req, res) => {
  const file = fileFor(req.url);
  const body = readFileSync(file);
  setTimeout(() => {
    res.writeHead(200, {
      "Content-Type": contentType(file),
      "Content-Length": body.length,
    });
    sending.add({ res, body, offset: 0 });
    linkTimer ??= setInterval(pump, 10);
  }, SLOW_4G.latency);
});
await new Promise((resolve) => shapedServer.listen(0, "127.0.0.1", resolve));
const shapedBase = `http://127.0.0.1:${shapedServer.address().port}`;

let browser;
try {
  browser = await launchChromium();

  /** Blocking time from the renderer's own CPU time, in a load without CPU throttling: each task
   *  after first paint counts as its main-thread CPU time times the slowdown, less 50 ms. The
   *  machine is shared: wall-clock tasks stretch whenever another process takes the core, CPU
   *  time does not. */
  function cpuBlockingTime(events) {
    const fcp = events.find((e) => e.name === "firstContentfulPaint");
    if (!fcp) return NaN;
    return events
      .filter(
        (e) =>
          e.pid === fcp.pid &&
          e.tid === fcp.tid &&
          e.ph === "X" &&
          e.name === "RunTask" &&
          e.ts >= fcp.ts,
      )
      .reduce(
        (sum, e) =>
          sum + Math.max(0, ((e.tdur ?? e.dur) / 1000) * CPU_SLOWDOWN - 50),
        0,
      );
  }

  /** With FRONT_PAINT_TASKS=1: each traced load's tasks after first paint that block (scaled CPU
   *  time over 50 ms), with what took their time, to see what to cut next. */
  function printBlockingTasks(path, events) {
    const fcp = events.find((e) => e.name === "firstContentfulPaint");
    if (!fcp) return;
    const main = events.filter((e) => e.pid === fcp.pid && e.tid === fcp.tid);
    const scaled = (e) => ((e.tdur ?? e.dur) / 1000) * CPU_SLOWDOWN;
    for (const task of main.filter(
      (e) => e.name === "RunTask" && e.ts >= fcp.ts && scaled(e) > 50,
    )) {
      const parts = new Map();
      for (const e of main) {
        if (e === task || e.ph !== "X" || e.ts < task.ts) continue;
        if (e.ts + e.dur > task.ts + task.dur || e.dur < 1000) continue;
        const url = e.args?.data?.url ?? e.args?.data?.styleSheetUrl ?? "";
        const key = `${e.name}${url ? ` ${url.split("/").pop()}` : ""}`;
        parts.set(key, (parts.get(key) ?? 0) + (e.dur / 1000) * CPU_SLOWDOWN);
      }
      const top = [...parts]
        .sort((a, b) => b[1] - a[1])
        .slice(0, 6)
        .map(([k, ms]) => `${k} ${ms.toFixed(0)}`);
      console.log(
        `  ${path} task at ${((task.ts - fcp.ts) / 1000).toFixed(0)} ms after FCP: ${scaled(task).toFixed(0)} ms (${top.join(", ")})`,
      );
    }
  }

  async function load(path) {
    const context = await browser.newContext({
      viewport: { width: 412, height: 823 },
      deviceScaleFactor: 1.75,
      isMobile: true,
      hasTouch: true,
    });
    await context.addInitScript(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries())
          window.__longTasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: "longtask", buffered: true });
    });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
    await cdp.send("Network.emulateNetworkConditions", SLOW_4G);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: CPU_SLOWDOWN });
    await page.goto(base + path, { waitUntil: "load", timeout: 60_000 });
    // Blocking time counts until the page has been quiet a while: scripts that load on demand
    // and hydration run after the load event.
    await page.waitForLoadState("networkidle", { timeout: 60_000 });
    await page.waitForTimeout(1000);
    const figures = await page.evaluate(() => {
      const fcp =
        performance.getEntriesByName("first-contentful-paint")[0]?.startTime ??
        NaN;
      const tbt = window.__longTasks
        .filter((t) => t.start >= fcp)
        .reduce((sum, t) => sum + Math.max(0, t.duration - 50), 0);
      return { fcp, tbt };
    });
    await context.close();
    return figures;
  }

  /** A load traced by Chromium itself from its start, with no DevTools session attached: an
   *  attached session makes V8 record where every Error built is in the source, which on the
   *  sign-in page re-reads the whole React DOM module (40-100 ms of CPU that no visitor pays).
   *  The network is slowed by our own server (shapedBase); the CPU time is scaled instead. */
  async function startupTrace(path) {
    const dir = mkdtempSync(join(tmpdir(), "quorvia-paint-"));
    const file = join(dir, "trace.json");
    const browserProcess = spawn(
      CHROMIUM,
      [
        ...CHROMIUM_ARGS,
        "--headless=new",
        `--user-data-dir=${join(dir, "profile")}`,
        "--window-size=412,823",
        "--force-device-scale-factor=1.75",
        `--trace-startup=toplevel,disabled-by-default-devtools.timeline,loading${TASKS ? ",v8,disabled-by-default-v8.compile" : ""}`,
        "--trace-startup-format=json",
        `--trace-startup-file=${file}`,
        `--trace-startup-duration=${TRACE_SECONDS}`,
        shapedBase + path,
      ],
      { stdio: "ignore", detached: true },
    );
    try {
      // Chromium writes the trace once the duration is over; bounded wait.
      const deadline = Date.now() + 90_000;
      while (Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 500));
        if (!existsSync(file)) continue;
        try {
          const trace = JSON.parse(readFileSync(file, "utf8"));
          return trace.traceEvents ?? trace;
        } catch {
          // Still being written.
        }
      }
      throw new Error(`no startup trace of ${path} within 90 s`);
    } finally {
      try {
        process.kill(-browserProcess.pid, "SIGKILL");
      } catch {
        // Already gone.
      }
      rmSync(dir, { recursive: true, force: true });
    }
  }

  // Round by round, every page once per round: the machine's load (it is shared) then weighs on
  // the baseline and the pages alike.
  const targets = [["baseline", "/offline"], ...PAGES];
  const runs = new Map(targets.map(([name]) => [name, []]));
  for (let i = 0; i < RUNS; i += 1) {
    for (const [name, path] of targets) runs.get(name).push(await load(path));
  }
  // Traced loads apart: tracing itself costs the page time, so it stays out of the figures above.
  const cpuRuns = new Map(PAGES.map(([name]) => [name, []]));
  for (let i = 0; i < Math.min(RUNS, 3); i += 1) {
    for (const [name, path] of PAGES) {
      const events = await startupTrace(path);
      cpuRuns.get(name).push(cpuBlockingTime(events));
      if (TASKS) printBlockingTasks(path, events);
    }
  }
  const medians = (name) => ({
    fcp: median(runs.get(name).map((r) => r.fcp)),
    tbt: median(runs.get(name).map((r) => r.tbt)),
  });

  const baseline = medians("baseline");
  console.log(
    `public pages on slow 4G with ${CPU_SLOWDOWN}x CPU slowdown, median of ${RUNS} cold loads, 412x823 mobile`,
  );
  console.log(
    `baseline: offline page (no script, style or font): FCP ${baseline.fcp.toFixed(0)} ms, TBT ${baseline.tbt.toFixed(0)} ms`,
  );
  for (const [name] of PAGES) {
    const { fcp, tbt } = medians(name);
    const all = runs
      .get(name)
      .map((r) => r.tbt.toFixed(0))
      .join(" ");
    console.log(
      `${name.padEnd(9)} FCP ${fcp.toFixed(0).padStart(5)} ms (goal ≤ ${GOAL_FCP}, ratio to goal ${(fcp / GOAL_FCP).toFixed(2)}, ` +
        `to baseline ${(fcp / baseline.fcp).toFixed(2)})   TBT ${tbt.toFixed(0).padStart(4)} ms with DevTools attached (goal ≤ ${GOAL_TBT}, ratio ${(tbt / GOAL_TBT).toFixed(2)}; runs: ${all})`,
    );
    const cpuTbt = median(cpuRuns.get(name));
    console.log(
      `${"".padEnd(9)} TBT from the renderer's CPU time ${cpuTbt.toFixed(0)} ms (goal ≤ ${GOAL_TBT}, ratio ${(cpuTbt / GOAL_TBT).toFixed(2)}), ` +
        `median of ${cpuRuns.get(name).length} loads traced without DevTools; the machine's load does not stretch it`,
    );
  }
} finally {
  await browser?.close();
  server.close();
  shapedServer.close();
}
