#!/usr/bin/env node
// Stands in for the user's browser in the desktop tests: opens the authorization URL the host
// hands it and follows the redirects, as a browser does after the user's consent. It talks only to
// loopback (the tests' fake Google, fake-google.mjs): any other address is refused.
const url = new URL(process.argv[2]);
if (url.hostname !== "127.0.0.1") {
  console.error(
    `fake browser: refusing ${url.origin}: the tests talk only to loopback`,
  );
  process.exit(1);
}
await fetch(url)
  .then((r) => r.text())
  .catch(() => {});
