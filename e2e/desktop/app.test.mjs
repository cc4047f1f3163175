// The product's own pages in the real host window (quorvia-test-host), against a real board
// service, under the Xvfb that ./run starts.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { hostSessions, hostWindow, sleep, until, xdo } from "./webdriver.mjs";
import { fakeGoogle } from "./fake-google.mjs";
import { startService } from "./service.mjs";
import { deriveKey, open, seal } from "../web/vault/other-client.mjs";

const binary = process.env.QUORVIA_TEST_HOST;
const fakeBrowser = fileURLToPath(
  new URL("./fake-browser.mjs", import.meta.url),
);
const withSession = hostSessions(binary);

// Puts a session where the sign-in screen puts it. Written from a page that stays put: the
// landing page the window starts on moves itself on to /app, and a script run while it unloads
// is lost.
async function putSession(s, { token, user }) {
  await s.navigate("quorvia://localhost/privacy");
  await s.exec(
    `localStorage.setItem('user_token', arguments[0]);
     localStorage.setItem('user_info', JSON.stringify(arguments[1]));`,
    token,
    user,
  );
}

describe("Google sign-in", () => {
  test("a desktop sign-in through Google ends on the board with a session on the service", async () => {
    const google = await fakeGoogle({
      sub: "sub-4711",
      email: "desk@example.test",
    });
    const clientId = "desktop-client.e2e";
    const service = await startService([
      "--google-client-id",
      clientId,
      "--google-jwks-url",
      google.jwksUrl,
    ]);
    try {
      // Someone set the service up already: one with no account asks for set-up instead.
      await service.signedInUser("first@example.test");
      const args = [
        ...google.hostArgs(fakeBrowser),
        `--page-setting=apiBase=${service.apiBase}`,
        `--page-setting=googleDesktopClientId=${clientId}`,
        "--page-setting=googleDesktopClientSecret=desktop-secret",
      ];
      await withSession(args, async (s) => {
        // From a page that stays put: the landing page the window starts on moves itself on.
        await s.navigate("quorvia://localhost/privacy");
        await s.exec("localStorage.clear()");
        await s.navigate("quorvia://localhost/auth");
        const clicked = await until(
          () =>
            s.exec(`const b = [...document.querySelectorAll('button')]
              .find((b) => b.textContent.includes('Sign in with Google'));
              if (b) b.click();
              return Boolean(b);`),
          (v) => v === true,
        );
        assert.equal(
          clicked,
          true,
          "the sign-in screen shows the Google button",
        );
        const url = await until(
          () => s.url(),
          (u) => u === "quorvia://localhost/app",
        );
        assert.equal(url, "quorvia://localhost/app");
        // The board greets the account by the name Google gave.
        const text = await until(
          () => s.exec("return document.body.innerText"),
          (t) => /Hi Desktop Person/.test(t) && /Today/.test(t),
        );
        assert.match(text, /Hi Desktop Person[\s\S]*Today/);
        const [token, user] = await s.exec(
          "return [localStorage.getItem('user_token'), JSON.parse(localStorage.getItem('user_info'))]",
        );
        assert.equal(user.email, "desk@example.test");
        assert.equal(user.has_password, false);
        // The service knows the account and the window's session.
        const sessions = await service.api(token, "GET", "/auth/sessions");
        const list = Array.isArray(sessions) ? sessions : sessions.sessions;
        assert.equal(list.length, 1);
        assert.match(JSON.stringify(list[0]), /Quorvia\/0\.3\.0/);
      });
      assert.equal(google.tokenRequests.length, 1);
    } finally {
      await service.close();
      await google.close();
    }
  });
});

describe("reminders", () => {
  const notificationLog = join(
    process.env.QUORVIA_E2E_WORK,
    "notifications.txt",
  );
  const shownByHost = () =>
    readFile(notificationLog, "utf8")
      .catch(() => "")
      .then((t) => t.split("\n").filter(Boolean));

  // Opens the board as the given user: the session put where the sign-in screen puts it.
  async function openBoard(s, signedIn) {
    await putSession(s, signedIn);
    await s.navigate("quorvia://localhost/app");
    const text = await until(
      () => s.exec("return document.body.innerText"),
      (t) => /Today/.test(t),
    );
    assert.match(text, /Today/, "the board is shown");
  }

  async function taskWithReminder(service, token, title, remindAt) {
    const today = new Date().toISOString().slice(0, 10);
    const task = await service.api(token, "POST", "/tasks", {
      title,
      day: today,
    });
    await service.api(token, "POST", `/tasks/${task.id}/reminder`, {
      remind_at: new Date(remindAt).toISOString(),
    });
  }

  test("a reminder falling due while the window is open shows as a desktop notification, for its owner only", async () => {
    const service = await startService();
    try {
      const ada = await service.signedInUser("ada@example.test");
      const bob = await service.signedInUser("bob@example.test");
      const args = [
        `--page-setting=apiBase=${service.apiBase}`,
        `--notification-log=${notificationLog}`,
      ];
      await withSession(args, async (s) => {
        await openBoard(s, ada);
        // The host grants its own pages the permission without a prompt.
        assert.equal(await s.exec("return Notification.permission"), "granted");
        // Note what the page hands the Notification API, beside what reaches the host.
        await s.exec(`window.__shown = [];
          window.Notification = class extends Notification {
            constructor(title, options) { super(title, options); window.__shown.push([title, options.body]); }
          };`);
        const due = Date.now() + 6000;
        await taskWithReminder(service, ada.token, "Stretch your legs", due);
        await taskWithReminder(
          service,
          bob.token,
          "Bob: water the plants",
          due,
        );
        const lines = await until(shownByHost, (l) => l.length > 0, 40000);
        assert.deepEqual(lines, ["Reminder\tStretch your legs"]);
        assert.ok(Date.now() >= due, "not before it is due");
        assert.deepEqual(await s.exec("return window.__shown"), [
          ["Reminder", "Stretch your legs"],
        ]);
        // Once only: later polls leave it be.
        await sleep(2000);
        assert.deepEqual(await shownByHost(), lines);

        // Any other origin gets no notification permission.
        await s.navigate("data:text/html,<p>elsewhere</p>");
        const elsewhere =
          await s.execAsync(`const done = arguments[arguments.length - 1];
          Notification.requestPermission().then((p) => done([p, Notification.permission]),
            (e) => done(['failed', String(e)]));`);
        assert.notEqual(elsewhere[0], "granted");
        assert.notEqual(elsewhere[1], "granted");
      });
    } finally {
      await service.close();
    }
  });

  test("reminders missed while the program was closed are listed once at the next start", async () => {
    const service = await startService();
    try {
      const cleo = await service.signedInUser("cleo@example.test");
      const args = [`--page-setting=apiBase=${service.apiBase}`];
      const cursorKey = `quorvia_desktop_reminders_${cleo.user.id}`;
      await withSession(args, async (s) => {
        await openBoard(s, cleo);
        // The window has been open: the device remembers until when.
        const seen = await until(
          () => s.exec("return localStorage.getItem(arguments[0])", cursorKey),
          (v) => Boolean(v),
        );
        assert.ok(seen, "the device keeps the time it last looked");
      });
      // While closed, a reminder falls due (and another is still ahead).
      await sleep(500);
      await taskWithReminder(
        service,
        cleo.token,
        "Pay the rent",
        Date.now() - 100,
      );
      await taskWithReminder(
        service,
        cleo.token,
        "Next week",
        Date.now() + 7 * 24 * 3600_000,
      );
      // The "while you were away" box's text, or null when there is none.
      const awayBox = (s) =>
        s.exec(`const box = [...document.querySelectorAll('[role=status]')]
          .find((e) => e.innerText.includes('While you were away:'));
          return box ? box.innerText : null;`);
      // The host opens on the landing page, which moves on to the board by itself.
      await withSession(args, async (s) => {
        const box = await until(
          () => awayBox(s),
          (t) => Boolean(t),
        );
        assert.match(box ?? "", /While you were away:[^]*Pay the rent/);
        assert.doesNotMatch(box ?? "", /Next week/);
      });
      // Listed once: the next start has nothing to say.
      await withSession(args, async (s) => {
        await until(
          () => s.exec("return document.body.innerText"),
          (t) => /Pay the rent/.test(t),
        );
        await sleep(2000); // time for the start-up look at the service
        assert.equal(await awayBox(s), null);
      });
    } finally {
      await service.close();
    }
  });
});

describe("vault", () => {
  // Clicks the button with this accessible name (its label, else its text), in `scope`.
  const press = (s, name, scope = "document") =>
    s.exec(
      `const b = [...${scope}.querySelectorAll('button')].find(
         (e) => (e.getAttribute('aria-label') ?? e.innerText.trim()) === arguments[0]);
       if (!b) throw new Error('no button ' + arguments[0]);
       b.click();`,
      name,
    );
  const typePin = async (s, pin) => {
    for (const digit of pin) await press(s, digit);
  };
  // Types into a field the way a person does, so React sees the change.
  const fill = (s, label, value) =>
    s.exec(
      `const el = document.querySelector('[role=dialog] [aria-label="' + arguments[0] + '"]');
       const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
       Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(el, arguments[1]);
       el.dispatchEvent(new Event('input', { bubbles: true }));`,
      label,
      value,
    );
  const bodyText = (s) => s.exec("return document.body.innerText");
  // Waits until the page's text matches `pattern` (or, with shown false, no longer does).
  const showing = async (s, pattern, shown = true) => {
    const ok = (t) => pattern.test(t ?? "") === shown;
    const text = await until(() => bodyText(s), ok, 30000);
    assert.ok(
      ok(text),
      `${shown ? "waited for" : "waited to lose"} ${pattern}: ${text}`,
    );
  };

  test("what the window sealed another client opens, and the other way round", async () => {
    const service = await startService();
    try {
      const dana = await service.signedInUser("dana@example.test");
      await withSession(
        [`--page-setting=apiBase=${service.apiBase}`],
        async (s) => {
          await putSession(s, dana);
          await s.navigate("quorvia://localhost/app/vault");
          await showing(s, /Read this before you start/);
          await press(s, "I understand — set it up");
          await typePin(s, "2468");
          await press(s, "Continue");
          await showing(s, /Confirm your PIN/);
          await typePin(s, "2468");
          await press(s, "Create vault");
          await showing(s, /Nothing here yet\./);

          await press(s, "Add your first item");
          await until(
            () => s.exec('return !!document.querySelector("[role=dialog]")'),
            Boolean,
          );
          await fill(s, "Title", "From the window");
          await fill(s, "Password / secret", "پنجره 🔑 secret");
          await press(s, "Save", 'document.querySelector("[role=dialog]")');
          await until(
            () =>
              s.exec('return document.querySelector("[role=dialog]") === null'),
            Boolean,
          );

          // Another client, on the stored salt and the PIN alone, opens what the window sealed.
          const info = await service.api(
            dana.token,
            "GET",
            "/vault/unlock-info",
          );
          const key = await deriveKey("2468", info.salt);
          assert.match(
            await open(info.verifier_encrypted, key),
            /^[\x20-\x7e]{19}$/,
          );
          const [item] = await service.api(dana.token, "GET", "/vault/items");
          assert.equal(item.title, "From the window");
          assert.equal(
            await open(item.secret_encrypted, key),
            "پنجره 🔑 secret",
          );

          // And the window, unlocked again, opens what the other client sealed.
          await service.api(dana.token, "POST", "/vault/items", {
            type: "BANK",
            title: "From elsewhere",
            secret_encrypted: await seal("elsewhere ✓", key),
          });
          await press(s, "Lock now");
          await showing(s, /From the window/, false);
          await typePin(s, "2468");
          await showing(s, /From elsewhere/);

          await s.exec(`const card = [...document.querySelectorAll('[aria-label="Vault items"] li')]
            .find((li) => li.innerText.includes('From elsewhere'));
          card.querySelector('button[aria-label="Reveal"]').click();`);
          const shown = await until(
            () =>
              s.exec(`const card = [...document.querySelectorAll('[aria-label="Vault items"] li')]
              .find((li) => li.innerText.includes('From elsewhere'));
            return card.querySelector('code')?.textContent ?? null;`),
            Boolean,
          );
          assert.equal(shown, "elsewhere ✓");
        },
      );
    } finally {
      await service.close();
    }
  });
});

describe("saving files", () => {
  test("an export asks where with the save dialog, in the Downloads folder, and the page says where it went", async () => {
    const service = await startService();
    const downloads = join(process.env.QUORVIA_E2E_WORK, "Downloads");
    try {
      const ada = await service.signedInUser("ada-export@example.test");
      const args = [
        `--page-setting=apiBase=${service.apiBase}`,
        `--downloads-folder=${downloads}`,
      ];
      await withSession(args, async (s) => {
        await putSession(s, ada);
        await s.navigate("quorvia://localhost/app/profile");
        const clicked = await until(
          () =>
            s.exec(`const b = [...document.querySelectorAll('button')]
              .find((b) => b.textContent.includes('All data (JSON)'));
              if (b) b.click();
              return Boolean(b);`),
          (v) => v === true,
          30000,
        );
        assert.equal(clicked, true, "the profile shows the export button");
        // The system's save dialog, with the page's file name: accepted as it stands.
        const [dialog] = await hostWindow("Save File");
        await xdo("windowfocus", "--sync", dialog);
        await xdo("key", "--clearmodifiers", "Return");
        const text = await until(
          () => s.exec("return document.body.innerText"),
          (t) => /Saved to /.test(t ?? ""),
          30000,
        );
        const saved = /Saved to (\S+\.json)/.exec(text)?.[1];
        assert.ok(saved?.startsWith(`${downloads}/quorvia-export-`), text);
        const file = JSON.parse(await readFile(saved, "utf8"));
        assert.match(JSON.stringify(file), /ada-export@example\.test/);
      });
    } finally {
      await service.close();
    }
  });
});

describe("fresh start", () => {
  test("tasks left on earlier days go to the inbox from the window, and the other account keeps its own", async () => {
    const service = await startService();
    try {
      const ada = await service.signedInUser("ada-fresh@example.test");
      const bob = await service.signedInUser("bob-fresh@example.test");
      const yesterday = new Date(Date.now() - 86_400_000)
        .toISOString()
        .slice(0, 10);
      const task = await service.api(ada.token, "POST", "/tasks", {
        title: "Water the plants",
        day: yesterday,
      });
      const bobs = await service.api(bob.token, "POST", "/tasks", {
        title: "Bob",
        day: yesterday,
      });
      await withSession(
        [`--page-setting=apiBase=${service.apiBase}`],
        async (s) => {
          await putSession(s, ada);
          await s.navigate("quorvia://localhost/app");
          const line = await until(
            () => s.exec("return document.body.innerText"),
            (t) => t.includes("1 open task from earlier days."),
          );
          assert.match(line, /1 open task from earlier days\./);
          const press = (label) =>
            until(
              () =>
                s.exec(
                  `const b = [...document.querySelectorAll('button')]
                  .find((b) => b.textContent.trim() === arguments[0]);
                 if (b) b.click();
                 return Boolean(b);`,
                  label,
                ),
              (v) => v === true,
            );
          await press("Fresh start");
          await until(
            () => s.exec("return document.body.innerText"),
            (t) => t.includes("No catching up needed. Choose where these go."),
          );
          await press("Send to the inbox");
          const after = await until(
            () => s.exec("return document.body.innerText"),
            (t) =>
              t.includes("Moved 1 task.") && !t.includes("from earlier days"),
          );
          assert.match(after, /Moved 1 task\./);
        },
      );
      const inbox = await service.api(ada.token, "GET", "/tasks/inbox");
      assert.deepEqual(
        inbox.map((t) => [t.id, t.migrated_count]),
        [[task.id, 0]],
      );
      const left = await service.api(bob.token, "GET", "/tasks/left-behind");
      assert.deepEqual(
        left.map((t) => [t.id, t.day]),
        [[bobs.id, yesterday]],
      );
    } finally {
      await service.close();
    }
  });
});

describe("day words", () => {
  test("a day word typed in the window's capture field puts the task on that day, in both languages", async () => {
    const service = await startService();
    try {
      const ada = await service.signedInUser("ada-words@example.test");
      await withSession(
        [`--page-setting=apiBase=${service.apiBase}`],
        async (s) => {
          await putSession(s, ada);
          await s.navigate("quorvia://localhost/app");
          // The day keys the page itself counts from: the window's local calendar.
          const [tomorrow, inTwoDays] = await s.exec(`
            const key = (n) => { const d = new Date(); d.setDate(d.getDate() + n);
              return [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'),
                String(d.getDate()).padStart(2, '0')].join('-'); };
            return [key(1), key(2)];`);
          const placeholder = "Capture a thought before it slips away…";
          // The capture bar sits behind the header's "Add task" button in a narrow window,
          // and may be drawn anew while the board loads: opened and found afresh, and what was
          // typed checked, until it holds.
          const input = `input[placeholder="${placeholder}"]`;
          const typeIn = (text, { check = true } = {}) =>
            until(
              async () => {
                const open = await s.exec(
                  `if (document.querySelector(arguments[0])) return true;
                   document.querySelector('button[aria-label="Add task"]')?.click();
                   return false;`,
                  input,
                );
                if (!open) return false;
                const el = await s.findCss(input);
                if (check) await s.clear(el);
                await s.type(el, text);
                if (!check) return true;
                await sleep(300);
                return (
                  (await s.exec(
                    "return document.querySelector(arguments[0])?.value",
                    input,
                  )) === text
                );
              },
              (v) => v === true,
              30000,
            );
          const chip = () =>
            s.exec(
              "return document.querySelector('[data-testid=day-chip]')?.textContent ?? ''",
            );
          for (const [typed, title, day] of [
            ["call mom tomorrow", "call mom", tomorrow],
            ["خرید نان پس‌فردا", "خرید نان", inTwoDays],
          ]) {
            await typeIn(typed);
            const shown = await until(chip, (t) => t.startsWith("→ "));
            assert.match(shown, /^→ \S/, typed);
            await typeIn("\uE007", { check: false }); // Enter
            // Found on the week that holds its day, under that day, with the words taken out.
            const placed = await until(
              async () => {
                const week = await service.api(
                  ada.token,
                  "GET",
                  `/tasks/week?start=${day}`,
                );
                return week.days.flatMap((d) =>
                  [...d.important, ...d.regular].map((t) => [d.date, t.title]),
                );
              },
              (rows) => rows.some(([, t]) => t === title),
            );
            assert.deepEqual(
              placed.filter(([, t]) => t === title),
              [[day, title]],
            );
            await until(chip, (t) => t === "");
            // Filed on a day not shown: the window says where it went.
            const notice = await until(
              () =>
                s.exec(
                  `return [...document.querySelectorAll('[role=status]')]
                     .map((e) => e.textContent).find((t) => t.startsWith('Added to')) ?? ''`,
                ),
              (t) => t !== "",
            );
            assert.match(notice, /^Added to \S/, typed);
          }

          // Each time the add panel opens it starts from the shown day: one inbox choice
          // files nothing else out of sight.
          const [today] = await s.exec(`
            const d = new Date();
            return [[d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'),
              String(d.getDate()).padStart(2, '0')].join('-')];`);
          const dayChoice = () =>
            s.exec(
              "return document.querySelector('select[aria-label=Day]')?.value ?? ''",
            );
          await typeIn("renew passport");
          await s.exec(`
            const select = document.querySelector('select[aria-label=Day]');
            Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set
              .call(select, 'inbox');
            select.dispatchEvent(new Event('change', { bubbles: true }));`);
          assert.equal(await dayChoice(), "inbox");
          await typeIn("\uE007", { check: false }); // Enter
          await typeIn("water plants");
          assert.equal(await until(dayChoice, (v) => v !== ""), today);
          await typeIn("\uE007", { check: false });
          const inbox = await until(
            () => service.api(ada.token, "GET", "/tasks/inbox"),
            (tasks) => tasks.length > 0,
          );
          assert.deepEqual(
            inbox.map((t) => t.title),
            ["renew passport"],
          );

          // A stuck task's way out answers the prompt: parked, it asks no more, and its toast
          // takes it back to its day.
          const stuck = await service.api(ada.token, "POST", "/tasks", {
            title: "sort the photos",
            day: today,
          });
          for (let i = 0; i < 3; i++)
            await service.api(ada.token, "POST", `/tasks/${stuck.id}/migrate`);
          await service.api(ada.token, "PATCH", `/tasks/${stuck.id}`, {
            day: today,
          });
          await s.navigate("quorvia://localhost/app");
          const press = (selectorText) =>
            until(
              () =>
                s.exec(
                  `const b = [...document.querySelectorAll('button')]
                     .find((e) => e.textContent.trim() === arguments[0]);
                   b?.click();
                   return !!b;`,
                  selectorText,
                ),
              (v) => v === true,
              30000,
            );
          await press("Stuck? 3×");
          await press("Park it in the inbox");
          const parked = await until(
            () => service.api(ada.token, "GET", "/tasks/inbox"),
            (tasks) => tasks.some((t) => t.title === "sort the photos"),
          );
          assert.equal(
            parked.find((t) => t.title === "sort the photos")
              .pushes_since_rescue,
            0,
          );
          const stuckButtons = () =>
            s.exec(
              `return [...document.querySelectorAll('button')]
                 .filter((e) => e.textContent.startsWith('Stuck?')).length`,
            );
          assert.equal(await until(stuckButtons, (n) => n === 0), 0);
          await press("Undo");
          await until(
            () => service.api(ada.token, "GET", "/tasks/inbox"),
            (tasks) => !tasks.some((t) => t.title === "sort the photos"),
          );
        },
      );
    } finally {
      await service.close();
    }
  });
});

describe("one window per person, and New task from the desktop", () => {
  // A later start of the app, as the desktop's menu or a bound shortcut runs it: its exit code,
  // or null when it is still running after a while (it opened a window of its own).
  function startAgain(args) {
    const child = spawn(binary, args, { stdio: "ignore" });
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        resolve(null);
      }, 15000);
      child.on("exit", (code) => {
        clearTimeout(timer);
        resolve(code);
      });
    });
  }

  const focusedField = (s) =>
    s.exec("return document.activeElement?.getAttribute('aria-label') ?? ''");

  test("--new-task opens capture in the window already open and exits; a first start opens the board with capture", async () => {
    const service = await startService();
    try {
      const ada = await service.signedInUser("ada-new-task@example.test");
      const args = [
        `--page-setting=apiBase=${service.apiBase}`,
        "--single-instance",
      ];
      await withSession(args, async (s) => {
        await putSession(s, ada);
        await s.navigate("quorvia://localhost/app");
        await until(
          () => s.exec("return document.body.innerText"),
          (t) => /Today/.test(t),
        );
        assert.notEqual(await focusedField(s), "Capture a thought");
        // Something on the page that a reload would lose.
        await s.exec("window.__stillHere = true");

        assert.equal(await startAgain(["--single-instance", "--new-task"]), 0);
        assert.equal(
          await until(
            () => focusedField(s),
            (v) => v === "Capture a thought",
          ),
          "Capture a thought",
        );
        assert.equal(
          await until(
            () => s.url(),
            (u) => u === "quorvia://localhost/app",
          ),
          "quorvia://localhost/app",
        );
        assert.equal(await s.exec("return window.__stillHere === true"), true);
        assert.equal((await hostWindow()).length, 1, "one window");

        // A plain second start only brings the window forward.
        assert.equal(await startAgain(["--single-instance"]), 0);
        assert.equal(await s.exec("return window.__stillHere === true"), true);
        assert.equal((await hostWindow()).length, 1, "one window");
      });

      await withSession([...args, "--new-task"], async (s) => {
        assert.equal(
          await until(
            () => focusedField(s),
            (v) => v === "Capture a thought",
          ),
          "Capture a thought",
        );
        assert.equal(await s.url(), "quorvia://localhost/app");
      });
    } finally {
      await service.close();
    }
  });
});

describe("routines", () => {
  test("repeat words typed in the window make a routine, and its check-off makes the next copy once", async () => {
    const service = await startService();
    try {
      const ada = await service.signedInUser("ada-routines@example.test");
      await withSession(
        [`--page-setting=apiBase=${service.apiBase}`],
        async (s) => {
          await putSession(s, ada);
          await s.navigate("quorvia://localhost/app");
          const input =
            'input[placeholder="Capture a thought before it slips away…"]';
          // Opened behind "Add task" in a narrow window, and found afresh until what was typed holds.
          const typeIn = (text, { check = true } = {}) =>
            until(
              async () => {
                const open = await s.exec(
                  `if (document.querySelector(arguments[0])) return true;
                   document.querySelector('button[aria-label="Add task"]')?.click();
                   return false;`,
                  input,
                );
                if (!open) return false;
                const el = await s.findCss(input);
                if (check) await s.clear(el);
                await s.type(el, text);
                if (!check) return true;
                await sleep(300);
                return (
                  (await s.exec(
                    "return document.querySelector(arguments[0])?.value",
                    input,
                  )) === text
                );
              },
              (v) => v === true,
              30000,
            );
          const chip = () =>
            s.exec(
              "return document.querySelector('[data-testid=repeat-chip]')?.textContent ?? ''",
            );
          const copies = async (title) => {
            const week = await service.api(ada.token, "GET", "/tasks/week");
            const all = week.days.flatMap((d) => [
              ...d.important,
              ...d.regular,
            ]);
            const later = await service.api(
              ada.token,
              "GET",
              `/tasks/week?start=${week.days[6].date.slice(0, 10)}`,
            );
            const more = later.days.flatMap((d) => [
              ...d.important,
              ...d.regular,
            ]);
            const seen = new Map([...all, ...more].map((t) => [t.uid, t]));
            return [...seen.values()]
              .filter((t) => t.title === title)
              .map((t) => [t.status, t.repeat?.kind ?? null]);
          };
          for (const [typed, title] of [
            ["water plants every day", "water plants"],
            ["ورزش هر روز", "ورزش"],
          ]) {
            await typeIn(typed);
            assert.equal(
              await until(chip, (t) => t !== ""),
              "↻ every day",
              typed,
            );
            await typeIn("\uE007", { check: false }); // Enter
            assert.deepEqual(
              await until(
                () => copies(title),
                (rows) => rows.length > 0,
              ),
              [["TODO", "DAYS"]],
            );
          }
          // Checked off in the window: done, and one next copy, still repeating.
          await until(
            () =>
              s.exec(
                `const card = [...document.querySelectorAll('li')]
                   .find((li) => li.textContent.includes('water plants'));
                 const done = card?.querySelector('button[aria-label="Mark as done"]');
                 done?.click();
                 return !!done;`,
              ),
            (v) => v === true,
          );
          assert.deepEqual(
            await until(
              () => copies("water plants"),
              (rows) => rows.length === 2,
            ),
            [
              ["DONE", "DAYS"],
              ["TODO", "DAYS"],
            ],
          );
        },
      );
    } finally {
      await service.close();
    }
  });
});
