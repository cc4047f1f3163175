// The product's own pages in the real host window (quorvia-test-host), against a real board
// service, under the Xvfb that ./run starts.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startDriver, openSession, sleep } from './webdriver.mjs';
import { fakeGoogle } from './fake-google.mjs';
import { startService } from './service.mjs';

const binary = process.env.QUORVIA_TEST_HOST;
const fakeBrowser = fileURLToPath(new URL('./fake-browser.mjs', import.meta.url));
let driver;

before(async () => {
  driver = await startDriver();
});
after(async () => {
  await driver?.stop();
});

// Polls probe until ok(value) holds (at most limitMs); answers the last value.
async function until(probe, ok, limitMs = 20000) {
  let value;
  for (const end = Date.now() + limitMs; Date.now() < end;) {
    try {
      value = await probe();
      if (ok(value)) break;
    } catch {
      // between page loads
    }
    await sleep(150);
  }
  return value;
}

async function withSession(args, body) {
  const session = await openSession(driver, binary, args);
  try {
    return await body(session);
  } finally {
    await session.close().catch(() => {});
  }
}

describe('Google sign-in', () => {
  test('a desktop sign-in through Google ends on the board with a session on the service', async () => {
    const google = await fakeGoogle({
      sub: 'sub-4711',
      email: 'desk@example.test',
    });
    const clientId = 'desktop-client.e2e';
    const service = await startService([
      '--google-client-id',
      clientId,
      '--google-jwks-url',
      google.jwksUrl,
    ]);
    try {
      const args = [
        ...google.hostArgs(fakeBrowser),
        `--page-setting=apiBase=${service.apiBase}`,
        `--page-setting=googleDesktopClientId=${clientId}`,
        '--page-setting=googleDesktopClientSecret=desktop-secret',
      ];
      await withSession(args, async (s) => {
        await s.exec('localStorage.clear()');
        await s.navigate('quorvia://localhost/auth');
        const clicked = await until(
          () =>
            s.exec(`const b = [...document.querySelectorAll('button')]
              .find((b) => b.textContent.includes('Sign in with Google'));
              if (b) b.click();
              return Boolean(b);`),
          (v) => v === true,
        );
        assert.equal(clicked, true, 'the sign-in screen shows the Google button');
        const url = await until(
          () => s.url(),
          (u) => u === 'quorvia://localhost/app',
        );
        assert.equal(url, 'quorvia://localhost/app');
        // The board greets the account by the name Google gave.
        const text = await until(
          () => s.exec('return document.body.innerText'),
          (t) => /Hi Desktop Person/.test(t) && /Today/.test(t),
        );
        assert.match(text, /Hi Desktop Person[\s\S]*Today/);
        const [token, user] = await s.exec(
          "return [localStorage.getItem('user_token'), JSON.parse(localStorage.getItem('user_info'))]",
        );
        assert.equal(user.email, 'desk@example.test');
        assert.equal(user.has_password, false);
        // The service knows the account and the window's session.
        const sessions = await service.api(token, 'GET', '/auth/sessions');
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
