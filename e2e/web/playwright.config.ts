import { defineConfig } from '@playwright/test';

// Browser tests of the web build in Debian's Chromium, each worker against its own board
// service (see fixtures.ts). Run from front/: npx playwright test -c ../e2e/web/playwright.config.ts
export default defineConfig({
  testDir: '.',
  testMatch: '**/*.spec.ts',
  // Several people may run the tests at once on one tree: each can point its artefacts elsewhere.
  outputDir: process.env.QUORVIA_E2E_OUTPUT ?? './test-results',
  workers: 2,
  fullyParallel: false,
  retries: 0,
  // Generous: the suite shares two cores with builds of the rest of the product.
  timeout: 60_000,
  expect: { timeout: 10_000 },
  reporter: process.env.CI ? 'line' : 'list',
  use: {
    browserName: 'chromium',
    viewport: { width: 1280, height: 800 },
    trace: 'retain-on-failure',
    screenshot: 'only-on-failure',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
