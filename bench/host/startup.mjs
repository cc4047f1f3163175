// exec → load event (median of 10) and RSS/PSS of the process tree after load, for the host on its
// fixture pages and for a bare WebKitGTK window loading the same page from file://.
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";

const [host, baseline, fileUrl, productHost] = process.argv.slice(2);
const RUNS = 10;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function children() {
  const map = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return map;
}

function treeMemory(pid) {
  const kids = children();
  const all = [];
  const walk = (p) => {
    all.push(p);
    for (const c of kids.get(p) ?? []) walk(c);
  };
  walk(pid);
  let rss = 0;
  let pss = 0;
  for (const p of all) {
    try {
      const s = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(s)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(s)[1]);
    } catch {
      // a process without smaps (ended)
    }
  }
  return { processes: all.length, rssMiB: rss / 1024, pssMiB: pss / 1024 };
}

async function once(binary, args, measureMemory) {
  const started = process.hrtime.bigint(); // CLOCK_MONOTONIC, like the programs' report
  const proc = spawn(binary, args, {
    stdio: ["ignore", "pipe", "ignore"],
    detached: true,
  });
  let out = "";
  let answeringUs = NaN;
  const loaded = await new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`${binary}: no load event in 30 s`)),
      30000,
    );
    proc.stdout.on("data", (d) => {
      out += d;
      const m = /load-finished (\d+)(?: answering-us (\d+))?/.exec(out);
      if (m) {
        clearTimeout(timer);
        answeringUs = Number(m[2] ?? NaN);
        resolve(BigInt(m[1]));
      }
    });
    proc.once("exit", () =>
      reject(new Error(`${binary} ended before loading`)),
    );
  });
  let memory = null;
  if (measureMemory) {
    await sleep(1500); // let the web process settle after load
    memory = treeMemory(proc.pid);
  }
  process.kill(-proc.pid, "SIGTERM");
  await new Promise((r) =>
    proc.exitCode !== null || proc.signalCode ? r() : proc.once("exit", r),
  );
  await sleep(200);
  return { ms: Number(loaded - started) / 1e6, memory, answeringUs };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(name, binary, args) {
  const times = [];
  let memory;
  for (let i = 0; i < RUNS; i++) {
    const r = await once(binary, args, i === RUNS - 1);
    times.push(r.ms);
    if (r.memory) memory = r.memory;
  }
  return {
    name,
    ms: median(times),
    min: Math.min(...times),
    max: Math.max(...times),
    memory,
  };
}

const ours = await measure("host (quorvia://, stored pages, bridge)", host, [
  "--print-load-time",
]);
const base = await measure("baseline (bare WebKitGTK, file://)", baseline, [
  fileUrl,
]);
for (const r of [ours, base]) {
  console.log(
    `${r.name}: exec → load median ${r.ms.toFixed(0)} ms (min ${r.min.toFixed(0)}, max ${r.max.toFixed(0)}, ${RUNS} runs); ` +
      `after load ${r.memory.processes} processes, RSS ${r.memory.rssMiB.toFixed(0)} MiB, PSS ${r.memory.pssMiB.toFixed(0)} MiB`,
  );
}
console.log(
  `ratio host/baseline: start-up ${(ours.ms / base.ms).toFixed(2)}, RSS ${(ours.memory.rssMiB / base.memory.rssMiB).toFixed(2)}, ` +
    `PSS ${(ours.memory.pssMiB / base.memory.pssMiB).toFixed(2)}`,
);

// The product's own pages (the test build of the host, which takes --asset-cache): start-up with
// stored files decompressed on every request, once on first use, or all at start on a worker.
// Runs interleaved, so a busy machine weighs on each mode alike.
if (productHost) {
  const modes = ["off", "lazy", "warm"];
  const times = Object.fromEntries(modes.map((m) => [m, []]));
  const answering = Object.fromEntries(modes.map((m) => [m, []]));
  for (let i = 0; i < RUNS; i++) {
    for (const mode of modes) {
      const r = await once(
        productHost,
        ["--print-load-time", `--asset-cache=${mode}`],
        false,
      );
      times[mode].push(r.ms);
      answering[mode].push(r.answeringUs);
    }
  }
  const off = median(times.off);
  const offAnswering = median(answering.off);
  for (const mode of modes) {
    const ms = median(times[mode]);
    const us = median(answering[mode]);
    console.log(
      `product pages, asset cache ${mode}: exec → load median ${ms.toFixed(0)} ms ` +
        `(min ${Math.min(...times[mode]).toFixed(0)}, max ${Math.max(...times[mode]).toFixed(0)}; ratio to no cache ${(ms / off).toFixed(2)}); ` +
        `UI thread answering requests until load ${(us / 1000).toFixed(2)} ms (ratio to no cache ${(us / offAnswering).toFixed(2)})`,
    );
  }
}
