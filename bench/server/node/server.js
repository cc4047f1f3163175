// Baseline for the week-read benchmark: the same request, schema and answer as the board
// service, in plain Node.js http + better-sqlite3. Not part of the product.
import http from "node:http";
import { createHash } from "node:crypto";
import Database from "better-sqlite3";

const [dbPath, port] = [process.argv[2], Number(process.argv[3] || 0)];
const db = new Database(dbPath, { fileMustExist: true });
db.pragma("busy_timeout = 10000");
db.pragma("journal_mode = WAL");
db.pragma("cache_size = -32768");

const sessionStmt = db.prepare(
  "SELECT u.id, u.week_start_day FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?",
);
const tasksStmt = db.prepare(
  `SELECT t.id, t.uid, t.title, t.note, t.day, t.is_important, t.type, t.category_id, t.estimate_min, t.cue, t.status,
          t.position, t.migrated_count, t.started_at, t.start_count, t.completed_at, t.created_at,
          c.name AS c_name, c.icon AS c_icon, r.remind_at, r.repeat
     FROM tasks t LEFT JOIN categories c ON c.id = t.category_id
     LEFT JOIN task_reminders r ON r.task_id = t.id
    WHERE t.user_id = ? AND t.day BETWEEN ? AND ? ORDER BY t.day, t.is_important, t.position, t.id`,
);
const stepsStmt = db.prepare(
  `SELECT s.task_id, s.id, s.title, s.done FROM task_steps s JOIN tasks t ON t.id = s.task_id
    WHERE t.user_id = ? AND t.day BETWEEN ? AND ? ORDER BY s.task_id, s.position, s.id`,
);

const DAY = 86400000;
const dayKey = (n) => new Date(n * DAY).toISOString().slice(0, 10);
const iso = (ms) => (ms == null ? null : new Date(ms).toISOString());
const parseDay = (s) => {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(s)) return null;
  const ms = Date.parse(s + "T00:00:00Z");
  return Number.isNaN(ms) || dayKey(ms / DAY) !== s ? null : ms / DAY;
};

function send(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    "Content-Type": "application/json",
    "Content-Length": Buffer.byteLength(text),
  });
  res.end(text);
}

function week(req, res, url) {
  const auth = req.headers.authorization || "";
  if (!auth.startsWith("Bearer "))
    return send(res, 401, {
      message: "Your session has ended. Sign in again.",
    });
  const user = sessionStmt.get(
    createHash("sha256").update(auth.slice(7)).digest(),
  );
  if (!user)
    return send(res, 401, {
      message: "Your session has ended. Sign in again.",
    });
  let first;
  const start = url.searchParams.get("start");
  if (start) {
    first = parseDay(start);
    if (first == null)
      return send(res, 400, {
        message: "start must be a date like 2026-12-14.",
      });
  } else {
    const today = Math.floor(Date.now() / DAY);
    const weekday = (((today + 4) % 7) + 7) % 7;
    first = today - ((weekday - user.week_start_day + 7) % 7);
  }
  const rows = tasksStmt.all(user.id, first, first + 6);
  const byId = new Map();
  const tasks = rows.map((t) => {
    const task = {
      id: t.id,
      uid: t.uid,
      title: t.title,
      note: t.note,
      day: dayKey(t.day),
      is_important: !!t.is_important,
      type: t.type,
      category_id: t.category_id,
      category:
        t.category_id != null && t.c_name != null
          ? { id: t.category_id, name: t.c_name, icon: t.c_icon }
          : null,
      estimate_min: t.estimate_min,
      cue: t.cue,
      status: t.status,
      position: t.position,
      migrated_count: t.migrated_count,
      started_at: iso(t.started_at),
      start_count: t.start_count,
      completed_at: iso(t.completed_at),
      created_at: iso(t.created_at),
      steps: [],
      reminder:
        t.remind_at == null
          ? null
          : { remind_at: iso(t.remind_at), repeat: t.repeat },
    };
    byId.set(t.id, task);
    return { day: t.day, task };
  });
  if (rows.length) {
    for (const s of stepsStmt.all(user.id, first, first + 6)) {
      const task = byId.get(s.task_id);
      if (task) task.steps.push({ id: s.id, title: s.title, done: !!s.done });
    }
  }
  const days = [];
  for (let d = first, i = 0; d < first + 7; d++) {
    const important = [];
    const regular = [];
    for (; i < tasks.length && tasks[i].day === d; i++)
      (tasks[i].task.is_important ? important : regular).push(tasks[i].task);
    days.push({ date: dayKey(d), important, regular });
  }
  send(res, 200, { week_start: dayKey(first), days });
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://localhost");
  if (req.method === "GET" && url.pathname === "/api/health")
    return send(res, 200, { status: "ok" });
  if (req.method === "GET" && url.pathname === "/api/tasks/week")
    return week(req, res, url);
  send(res, 404, { message: "Not found." });
});
server.keepAliveTimeout = 60000;
server.listen(port, "127.0.0.1", () =>
  process.stderr.write(`listening ${server.address().port}\n`),
);
for (const sig of ["SIGTERM", "SIGINT"])
  process.on(sig, () => server.close(() => process.exit(0)));
