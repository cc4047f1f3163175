// What the browser benchmarks share besides the board service (../../e2e/service.mjs): Debian's
// Chromium, a signed-in page, and the median.
import { createRequire } from "node:module";

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// Debian's Chromium, and the switches every bench starts it with.
export const CHROMIUM = "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
];

export function launchChromium() {
  // The front end's own copy of playwright-core, wherever the bench is started from.
  const require = createRequire(
    new URL("../../front/package.json", import.meta.url),
  );
  const { chromium } = require("playwright-core");
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
}

/** A browser context of its own, signed in as `session` ({ token, user }) the way the sign-in
 *  screen leaves it, at a desktop size; with its first page. */
export async function signedInPage(browser, session) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
  });
  await context.addInitScript(({ token, user }) => {
    localStorage.setItem("user_token", token);
    localStorage.setItem("user_info", JSON.stringify(user));
  }, session);
  return { context, page: await context.newPage() };
}
