// Measures the vault in Chromium against a local board service, each figure beside a baseline
// taken in the same page in the same run:
//   unlock (fourth digit to key held) vs raw WebCrypto PBKDF2-SHA-256, 150,000 rounds;
//   opening 1,000 items after unlock (goal: median ≤ 100 ms);
//   a change of PIN over 1,000 items end to end vs 1,000 sealings alone.
// Timings come from the page's own performance marks. Unlock information is limited to 10 reads
// a minute per user, so each figure has its own account and at most 8 runs.
import { deriveKey, seal } from "../../e2e/web/vault/other-client.mjs";
import { launchChromium, median, signedInPage } from "../lib/browser.mjs";
import { startService } from "../../e2e/service.mjs";

const [server, webRoot, runsArg] = process.argv.slice(2);
const RUNS = Math.max(1, Math.min(8, Number(runsArg) || 5));
const ITEMS = 1000;
const ROUNDS = 150_000;

const service = await startService({
  bin: server,
  webRoot,
  name: "bench-vault",
});
const { base, api, close } = service;
const account = (email) => service.signedInUser(email);
let browser;
try {
  // Items sealed here the way every client seals them, so the page opens what another client
  // wrote: "<Base64 IV>.<Base64 ciphertext and tag>" under PBKDF2 of the PIN.
  async function seedItems(session, pin) {
    const { salt } = await api(session.token, "GET", "/vault/unlock-info");
    const key = await deriveKey(pin, salt);
    let next = 0;
    const worker = async () => {
      while (next < ITEMS) {
        const i = next++;
        await api(session.token, "POST", "/vault/items", {
          type: i % 2 ? "BANK" : "SITE",
          title: `Entry ${String(i).padStart(4, "0")}`,
          secret_encrypted: await seal(`secret-${i}-correct-horse`, key),
        });
      }
    };
    await Promise.all([worker(), worker(), worker(), worker()]);
  }

  browser = await launchChromium();

  async function vaultPage(session) {
    const { page } = await signedInPage(browser, session);
    page.setDefaultTimeout(120_000);
    await page.goto(`${base}/app/vault`);
    return page;
  }
  const button = (scope, name) =>
    scope.getByRole("button", { name, exact: true });
  const typePin = async (scope, pin) => {
    for (const d of pin) await button(scope, d).click();
  };
  async function setUp(page, pin) {
    await button(page, "I understand — set it up").click();
    await typePin(page, pin);
    await button(page, "Continue").click();
    await typePin(page, pin);
    await button(page, "Create vault").click();
    await page.getByText("Nothing here yet.").waitFor();
  }
  // The time between two marks of the page, each the first of its name after `after`.
  const between = (page, from, to) =>
    page.evaluate(
      ([from, to]) => {
        const first = (name, after) =>
          performance.getEntriesByName(name).find((e) => e.startTime >= after)
            ?.startTime;
        const start = first(from, 0);
        const end = first(to, start);
        return end - start;
      },
      [from, to],
    );
  const clearMarks = (page) => page.evaluate(() => performance.clearMarks());
  // Raw WebCrypto in the same page: PBKDF2 alone, and sealing alone.
  const rawPbkdf2 = (page) =>
    page.evaluate(async (rounds) => {
      const t0 = performance.now();
      const material = await crypto.subtle.importKey(
        "raw",
        new TextEncoder().encode("1234"),
        "PBKDF2",
        false,
        ["deriveBits"],
      );
      await crypto.subtle.deriveBits(
        {
          name: "PBKDF2",
          hash: "SHA-256",
          salt: crypto.getRandomValues(new Uint8Array(16)),
          iterations: rounds,
        },
        material,
        256,
      );
      return performance.now() - t0;
    }, ROUNDS);
  const rawSealings = (page) =>
    page.evaluate(async (count) => {
      const key = await crypto.subtle.importKey(
        "raw",
        crypto.getRandomValues(new Uint8Array(32)),
        { name: "AES-GCM" },
        false,
        ["encrypt"],
      );
      const b64 = (bytes) => btoa(String.fromCharCode(...bytes));
      // All at once, as the change of PIN seals them.
      const t0 = performance.now();
      await Promise.all(
        Array.from({ length: count }, async (_, i) => {
          const iv = crypto.getRandomValues(new Uint8Array(12));
          const data = await crypto.subtle.encrypt(
            { name: "AES-GCM", iv },
            key,
            new TextEncoder().encode(`secret-${i}-correct-horse`),
          );
          return `${b64(iv)}.${b64(new Uint8Array(data))}`;
        }),
      );
      return performance.now() - t0;
    }, ITEMS);

  async function lockAndUnlock(page, pin) {
    await button(page, "Lock now").click();
    await page.getByText("Enter your PIN to unlock the vault.").waitFor();
    await clearMarks(page);
    await typePin(page, pin);
    await button(page, "Lock now").waitFor();
  }

  // Unlock against raw PBKDF2, taken in turn so both see the same load.
  const unlockPage = await vaultPage(await account("unlock@bench.test"));
  await setUp(unlockPage, "1234");
  const unlocks = [];
  const unlocksClientSide = [];
  const derives = [];
  for (let i = 0; i < RUNS; i += 1) {
    for (let j = 0; j < 3; j += 1) derives.push(await rawPbkdf2(unlockPage));
    await lockAndUnlock(unlockPage, "1234");
    unlocks.push(
      await between(unlockPage, "vault-unlock-start", "vault-unlocked"),
    );
    unlocksClientSide.push(
      await between(unlockPage, "vault-unlock-info", "vault-unlocked"),
    );
    // Before and after each unlock, so the baseline sees the same load as the figure.
    derives.push(await rawPbkdf2(unlockPage));
  }

  // Opening 1,000 items, sealed by another client, after each unlock.
  const listSession = await account("list@bench.test");
  const listPage = await vaultPage(listSession);
  await setUp(listPage, "1234");
  await seedItems(listSession, "1234");
  const opens = [];
  const unlockToOpened = [];
  for (let i = 0; i < RUNS; i += 1) {
    await lockAndUnlock(listPage, "1234");
    await listPage
      .locator('ul[aria-label="Vault items"] > li')
      .nth(ITEMS - 1)
      .waitFor();
    opens.push(await between(listPage, "vault-open-start", "vault-opened"));
    unlockToOpened.push(
      await between(listPage, "vault-unlocked", "vault-opened"),
    );
  }

  // A change of PIN over 1,000 items, from the press of "Save new PIN" to the new key held.
  const rekeySession = await account("rekey@bench.test");
  const rekeyPage = await vaultPage(rekeySession);
  const pins = [
    "1000",
    "2000",
    "3000",
    "4000",
    "5000",
    "6000",
    "7000",
    "8000",
    "9000",
  ];
  await setUp(rekeyPage, pins[0]);
  await seedItems(rekeySession, pins[0]);
  await lockAndUnlock(rekeyPage, pins[0]);
  await rekeyPage
    .locator('ul[aria-label="Vault items"] > li')
    .nth(ITEMS - 1)
    .waitFor();
  const rekeys = [];
  const rekeysClientSide = [];
  const sealings = [];
  for (let i = 0; i < RUNS; i += 1) {
    sealings.push(await rawSealings(rekeyPage));
    await button(rekeyPage, "Change PIN").click();
    const dialog = rekeyPage.getByRole("dialog", { name: "Change PIN" });
    await typePin(dialog, pins[i]);
    await button(dialog, "Continue").click();
    await dialog.getByText("Choose a new PIN", { exact: false }).waitFor();
    await typePin(dialog, pins[i + 1]);
    await button(dialog, "Continue").click();
    await typePin(dialog, pins[i + 1]);
    await clearMarks(rekeyPage);
    await button(dialog, "Save new PIN").click();
    await dialog.waitFor({ state: "hidden" });
    rekeys.push(
      await between(rekeyPage, "vault-rekey-start", "vault-rekey-done"),
    );
    rekeysClientSide.push(
      await between(rekeyPage, "vault-rekey-start", "vault-rekey-sealed"),
    );
    await rekeyPage
      .locator('ul[aria-label="Vault items"] > li')
      .nth(ITEMS - 1)
      .waitFor();
    sealings.push(await rawSealings(rekeyPage));
  }

  const ms = (x) => `${x.toFixed(1).padStart(8)} ms`;
  const line = (name, ours, baseline, after = "") =>
    console.log(
      `${name.padEnd(40)} ${ms(ours)}   baseline ${ms(baseline)}   ratio ${(ours / baseline).toFixed(2)}   ${after}`,
    );
  console.log(
    `vault: medians of ${RUNS} runs in Chromium, PBKDF2-SHA-256 ${ROUNDS} rounds, ${ITEMS} items`,
  );
  line(
    "unlock, in the page (answer to key held)",
    median(unlocksClientSide),
    median(derives),
    "goal ≤ 1.10",
  );
  line(
    "unlock, fourth digit to key held",
    median(unlocks),
    median(derives),
    "(includes one read of the service)",
  );
  console.log(
    `${"open 1,000 items after unlock".padEnd(40)} ${ms(median(opens))}   goal ≤ 100 ms`,
  );
  console.log(
    `${"key held to 1,000 items opened".padEnd(40)} ${ms(median(unlockToOpened))}`,
  );
  // The change also derives one key and opens the 1,000 items before it seals them.
  line(
    "change of PIN, re-sealing 1,000 items",
    median(rekeysClientSide),
    median(sealings),
    "(baseline: 1,000 sealings alone)",
  );
  line(
    "change of PIN, end to end",
    median(rekeys),
    median(sealings),
    "(includes the one request)",
  );
} finally {
  await browser?.close();
  await close();
}
