// Search latency against the week read, on one service: a person with 10,000 tasks among 1,000
// people (100,000 tasks). Both requests run the same way in the same run, C clients in a
// closed loop for a bounded time and count each; the figure is search p95 / week p95 (goal
// <= 1.5). Queries mix whole words, parts of words, two-character queries (no trigram index),
// several words, and Persian words typed with Arabic letter forms.
// Usage: node bench/server/search.mjs PORT TOKEN LABEL. Loopback only.
import http from "node:http";

const [port, token, label = "service"] = process.argv.slice(2);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 8);
const CLIENTS = Number(process.env.BENCH_CLIENTS ?? 4);
const MAX_REQUESTS = 20000;
const agent = new http.Agent({ keepAlive: true, maxSockets: CLIENTS });

const queries = [
  "bank",
  "invo",
  "passport visa",
  "کتاب",
  "كتاب", // Arabic kaf
  "داروخانه",
  "دارو",
  "ماشين", // Arabic yeh
  "هديه", // Arabic yeh
  "گل",
  "oi",
  "ke",
  "repair",
  "پیاده‌روی", // with the zero-width non-joiner
  "پیادهروی",
  "nothing like this",
];

function get(path) {
  return new Promise((resolve, reject) => {
    const req = http.get(
      {
        host: "127.0.0.1",
        port,
        path,
        agent,
        headers: { Authorization: `Bearer ${token}` },
        timeout: 10000,
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () =>
          resolve({ status: res.statusCode, body: Buffer.concat(chunks) }),
        );
      },
    );
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", reject);
  });
}

async function phase(name, pathOf) {
  const times = [];
  let bad = 0;
  let n = 0;
  const end = performance.now() + SECONDS * 1000;
  const client = async () => {
    while (performance.now() < end && n < MAX_REQUESTS) {
      const path = pathOf(n++);
      const t = performance.now();
      const r = await get(path);
      times.push(performance.now() - t);
      if (r.status !== 200) bad++;
    }
  };
  await Promise.all(Array.from({ length: CLIENTS }, client));
  times.sort((a, b) => a - b);
  const at = (p) =>
    times[Math.min(times.length - 1, Math.floor(times.length * p))];
  return { name, count: times.length, p50: at(0.5), p95: at(0.95), bad };
}

// What each query finds, once: the figures mean little if the searches found nothing.
const found = [];
for (const q of queries) {
  const r = await get(`/api/search?q=${encodeURIComponent(q)}&limit=20`);
  if (r.status !== 200) throw new Error(`search ${q}: ${r.status} ${r.body}`);
  found.push(`${q}:${JSON.parse(r.body).hits.length}`);
}
console.log(`  ${label} hits (limit 20): ${found.join(" ")}`);

// Warm both paths, then measure them one after the other.
await phase("warm", (i) =>
  i % 2
    ? "/api/tasks/week"
    : `/api/search?q=${encodeURIComponent(queries[i % queries.length])}`,
);
const week = await phase("week read", () => "/api/tasks/week");
const search = await phase(
  "search",
  (i) =>
    `/api/search?q=${encodeURIComponent(queries[i % queries.length])}&limit=20`,
);
for (const r of [week, search])
  console.log(
    `  ${label} ${r.name.padEnd(10)} ${String(r.count).padStart(6)} requests, p50 ${r.p50.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms, non-200 ${r.bad}`,
  );
console.log(
  `  ${label}: search p95 / week p95 = ${(search.p95 / week.p95).toFixed(2)} (goal <= 1.5), ${CLIENTS} clients`,
);
agent.destroy();
