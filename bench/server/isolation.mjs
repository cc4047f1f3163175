// One person's use never hurts another's. Bob's requests (a week read and a task create), the
// health check and the readiness check are timed twice in the same run: with nobody misbehaving
// (the baseline), and while Mal runs 8 exports of a 5,000-task board at once, keeps asking for
// AI breakdowns from a provider that takes 5 s, and has reminders going to a push endpoint that
// accepts and never answers. Bob's own reminders go to a push service that answers at once: how
// late they arrive is printed too (promised: within 10 s of their time).
// Then Bob's reminder beside a burst of 5,000 of Mal's, and Bob's writes while Mal imports 30,000
// tasks, each against Bob alone in the same run.
// Then the service's memory while 100 connections announce a 16 MiB body without signing in,
// against the same service idle; and while it writes one export, against the export's size.
// Not a test: it prints figures and ratios and never fails on a slow one. Loopback only.
import { spawnSync } from "node:child_process";
import { createECDH, randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { connect, createServer } from "node:net";
import { startService } from "../../e2e/service.mjs";

const BIN =
  process.env.QUORVIA_SERVER_BIN ?? "build/release/server/quorvia-server";
const SECONDS = Number(process.env.BENCH_SECONDS ?? 8);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const listening = (server) =>
  new Promise((r) =>
    server.listen(0, "127.0.0.1", () => r(server.address().port)),
  );
const p99 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length
    ? s[Math.min(s.length - 1, Math.floor(s.length * 0.99))]
    : NaN;
};
const b64url = (b) => Buffer.from(b).toString("base64url");

const cleanups = [];
const cleanup = async () => {
  for (const c of cleanups.reverse()) await c();
};

// The outside world, all on loopback: a slow AI provider, a push service that hangs, and one
// that answers and notes when each message came.
const provider = createHttpServer((req, res) => {
  req.resume();
  setTimeout(() => {
    res.setHeader("Content-Type", "application/json");
    const content = "1. One\n2. Two\n3. Three";
    res.end(
      JSON.stringify({
        choices: [{ message: { role: "assistant", content } }],
      }),
    );
  }, 5000);
});
const hung = createServer((socket) => socket.on("error", () => {}));
const arrivals = [];
const pushService = createHttpServer((req, res) => {
  req.resume();
  arrivals.push(Date.now());
  res.statusCode = 201;
  res.end();
});
const [aiPort, hungPort, pushPort] = await Promise.all(
  [provider, hung, pushService].map(listening),
);
cleanups.push(() => {
  for (const s of [provider, hung, pushService]) {
    s.closeAllConnections?.();
    s.close();
  }
  hung.close();
});

function sql(file, text) {
  const r = spawnSync("sqlite3", [file], { input: text });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  return String(r.stdout).trim();
}

try {
  const service = await startService({
    bin: BIN,
    name: "bench-isolation",
    args: [
      "--threads",
      "2",
      "--quiet",
      "--ai-base-url",
      `http://127.0.0.1:${aiPort}/v1`,
      "--ai-model",
      "tiny",
      "--push-allow-loopback",
    ],
    // Mal's board is large before the service starts.
    prepare({ file, cli }) {
      cli(["migrate"]);
      for (const who of ["bob", "mal"])
        cli(
          ["user", "add", "--email", `${who}@bench.test`],
          "bench-password-1\n",
        );
      const mal = sql(
        file,
        "SELECT id FROM users WHERE email_key = 'mal@bench.test';",
      );
      const now = Date.now();
      sql(
        file,
        `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
INSERT INTO tasks (user_id, uid, title, note, day, type, status, position, created_at)
SELECT ${mal}, '00000000-0000-4000-8000-' || printf('%012d', i), 'Mal''s task ' || i || ' with a title of ordinary length', 'a note', ${Math.floor(now / 86400000)} - i % 120,
       'TASK', 'TODO', i, ${now} FROM n;
COMMIT;`,
      );
    },
  });
  cleanups.push(service.close);
  const base = service.base;
  const port = Number(new URL(base).port);
  const call = async (token, method, path, body) => {
    const res = await fetch(`${base}/api${path}`, {
      method,
      headers: {
        "Content-Type": "application/json",
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    await res.arrayBuffer();
    return res.status;
  };
  const login = async (email) => {
    const res = await fetch(`${base}/api/auth/login-password`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password: "bench-password-1" }),
    });
    return (await res.json()).access_token;
  };
  const [bobToken, malToken] = [
    await login("bob@bench.test"),
    await login("mal@bench.test"),
  ];
  const subscribe = (token, endpoint) => {
    const ecdh = createECDH("prime256v1");
    ecdh.generateKeys();
    return call(token, "POST", "/push/subscribe", {
      endpoint,
      p256dh: b64url(ecdh.getPublicKey()),
      auth: b64url(randomBytes(16)),
    });
  };
  for (let i = 0; i < 2; ++i)
    await subscribe(malToken, `http://127.0.0.1:${hungPort}/mal/${i}`);
  await subscribe(bobToken, `http://127.0.0.1:${pushPort}/bob`);
  const malTask = await fetch(`${base}/api/tasks`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      Authorization: `Bearer ${malToken}`,
    },
    body: JSON.stringify({ title: "Plan the trip" }),
  }).then((r) => r.json());

  // Reminders: Mal's every second through the loaded phase, Bob's every two seconds.
  const remind = async (token, at) => {
    const t = await fetch(`${base}/api/tasks`, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        Authorization: `Bearer ${token}`,
      },
      body: JSON.stringify({ title: "reminded" }),
    }).then((r) => r.json());
    await call(token, "POST", `/tasks/${t.id}/reminder`, {
      remind_at: new Date(at).toISOString(),
    });
  };

  const today = new Date().toISOString().slice(0, 10);
  async function measure(seconds) {
    const times = { week: [], create: [], health: [], ready: [] };
    const until = Date.now() + seconds * 1000;
    const loop = async (kind, fn) => {
      for (let n = 0; Date.now() < until && n < 100000; ++n) {
        const t0 = performance.now();
        await fn();
        times[kind].push(performance.now() - t0);
      }
    };
    await Promise.all([
      loop("week", () => call(bobToken, "GET", `/tasks/week?start=${today}`)),
      loop("week", () => call(bobToken, "GET", `/tasks/week?start=${today}`)),
      loop("create", () =>
        call(bobToken, "POST", "/tasks", { title: "bob's" }),
      ),
      loop("health", () => call("", "GET", "/health")),
      loop("ready", () => call("", "GET", "/ready")),
    ]);
    return times;
  }

  const baseline = await measure(SECONDS);

  // Memory of one export of Mal's 5,000-task board, against the size of the file itself: a
  // service that builds the file whole holds at least that much on top of what it read.
  const rss = () =>
    Number(
      /VmRSS:\s+(\d+)/.exec(
        readFileSync(`/proc/${service.pid}/status`, "utf8"),
      )[1],
    ) / 1024;
  {
    await sleep(500);
    const before = rss();
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, rss())), 2);
    const res = await fetch(`${base}/api/export`, {
      headers: { Authorization: `Bearer ${malToken}` },
    });
    const size = (await res.arrayBuffer()).byteLength / 1048576;
    clearInterval(sampler);
    peak = Math.max(peak, rss());
    console.log(
      `One export (${res.status}): file ${size.toFixed(1)} MiB, service RSS +${(peak - before).toFixed(1)} MiB while writing it: ${((peak - before) / size).toFixed(2)}x the file`,
    );
  }
  const loadStart = Date.now();
  const bobsDue = [];
  for (let s = 1; s <= SECONDS; ++s) {
    await remind(malToken, loadStart + s * 1000);
    if (s % 2 === 0) {
      bobsDue.push(loadStart + s * 1000);
      await remind(bobToken, loadStart + s * 1000);
    }
  }
  arrivals.length = 0;
  let stop = false;
  const misbehave = async (fn) => {
    for (let n = 0; !stop && n < 100000; ++n)
      if ((await fn()) === 429) await sleep(50);
  };
  const mallory = [
    ...Array.from({ length: 8 }, () =>
      misbehave(() => call(malToken, "GET", "/export")),
    ),
    ...Array.from({ length: 2 }, () =>
      misbehave(() => call(malToken, "POST", `/tasks/${malTask.id}/breakdown`)),
    ),
  ];
  const loaded = await measure(SECONDS);
  stop = true;
  await sleep(3000); // Bob's last reminder
  await Promise.all(mallory);

  console.log(
    `Bob's p99 (ms), alone and with Mal misbehaving, ${SECONDS} s each:`,
  );
  for (const kind of Object.keys(baseline)) {
    const [a, b] = [p99(baseline[kind]), p99(loaded[kind])];
    console.log(
      `  ${kind.padEnd(7)} ${a.toFixed(1).padStart(8)} ${b.toFixed(1).padStart(8)}   ${(b / a).toFixed(2)}x  (goal <= 2x; ${loaded[kind].length} requests)`,
    );
  }
  const lateness = bobsDue.map((due) => {
    const got = arrivals.find((t) => t >= due - 50);
    return got === undefined ? Infinity : (got - due) / 1000;
  });
  console.log(
    `Bob's reminders, seconds after their time: ${lateness.map((l) => l.toFixed(1)).join(" ")} (promise: <= 10)`,
  );

  // A reminder burst: 5,000 of Mal's reminders fall due at one moment, each going to 10
  // endpoints that never answer; Bob's, due a second later, against one of his with nobody else's
  // due (both in this run).
  const bobsLateness = async (due) => {
    arrivals.length = 0;
    await remind(bobToken, due);
    const limit = due + 60000;
    while (!arrivals.some((t) => t >= due - 50) && Date.now() < limit)
      await sleep(20);
    const got = arrivals.find((t) => t >= due - 50);
    return got === undefined ? Infinity : (got - due) / 1000;
  };
  const alone = await bobsLateness(Date.now() + 2000);
  for (let i = 2; i < 10; ++i)
    await subscribe(malToken, `http://127.0.0.1:${hungPort}/mal/${i}`);
  const burstAt = Date.now() + 3000;
  sql(
    service.db.slice("sqlite:".length),
    `INSERT INTO task_reminders (task_id, remind_at, repeat)
SELECT id, ${burstAt}, 'NONE' FROM tasks WHERE user_id =
  (SELECT id FROM users WHERE email_key = 'mal@bench.test') AND status <> 'DONE' LIMIT 5000
ON CONFLICT (task_id) DO UPDATE SET remind_at = excluded.remind_at;`,
  );
  const burst = await bobsLateness(burstAt + 1000);
  console.log(
    `Bob's reminder, seconds late: alone ${alone.toFixed(1)}, beside Mal's burst of 5,000 x 10 endpoints ${burst.toFixed(1)}: ${(burst / Math.max(alone, 0.001)).toFixed(2)}x (promise: <= 10 s)`,
  );

  // A large import: Mal brings in 30,000 tasks with two steps each while Bob keeps creating
  // tasks; Bob's p99 against his own with nobody importing (the baseline above).
  {
    const file = {
      format: "quorvia-export",
      version: 1,
      categories: [],
      tasks: Array.from({ length: 30000 }, (_, i) => ({
        title: `imported ${i}`,
        status: "INBOX",
        steps: [{ title: "one" }, { title: "two" }],
      })),
    };
    const creates = [];
    let importing = true;
    const t0 = performance.now();
    const imported = fetch(`${base}/api/import`, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        Authorization: `Bearer ${malToken}`,
      },
      body: JSON.stringify(file),
    }).then(async (r) => {
      await r.arrayBuffer();
      importing = false;
      return r.status;
    });
    const statuses = {};
    for (let n = 0; importing && n < 100000; ++n) {
      const c0 = performance.now();
      const status = await call(bobToken, "POST", "/tasks", { title: "bob's" });
      creates.push(performance.now() - c0);
      statuses[status] = (statuses[status] ?? 0) + 1;
    }
    const status = await imported;
    const [a, b] = [p99(baseline.create), p99(creates)];
    console.log(
      `Import of 30,000 tasks (${status}) took ${((performance.now() - t0) / 1000).toFixed(1)} s; Bob's creates meanwhile: p99 ${b.toFixed(1)} ms against ${a.toFixed(1)} alone: ${(b / a).toFixed(2)}x; answers ${JSON.stringify(statuses)} (goal: all 201)`,
    );
  }

  // Memory: 100 connections announce a 16 MiB re-key without a token and then sit idle.
  await sleep(1000);
  const idle = rss();
  const sockets = Array.from({ length: 100 }, () => {
    const s = connect(port, "127.0.0.1");
    s.on("error", () => {});
    s.write(
      `POST /api/vault/rekey HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${16 * 1024 * 1024 - 1}\r\n\r\n`,
    );
    s.write("[" + "1,".repeat(32 * 1024));
    return s;
  });
  await sleep(2000);
  const held = rss();
  for (const s of sockets) s.destroy();
  console.log(
    `RSS idle ${idle.toFixed(1)} MiB, with 100 unsigned 16 MiB uploads ${held.toFixed(1)} MiB: +${(held - idle).toFixed(1)} MiB (goal < 20)`,
  );
} finally {
  await cleanup();
}
process.exit(0);
