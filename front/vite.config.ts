/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { siteOrigin as readSiteOrigin } from './scripts/site-origin.mjs';

// The web site's own root address (canonical link, link previews, robots, sitemap).
const siteOrigin = readSiteOrigin();

export default defineConfig(({ isSsrBuild }) => ({
  plugins: [
    react(),
    tailwindcss(),
    {
      name: 'quorvia-site-origin',
      transformIndexHtml: (html) => html.replaceAll('%SITE_ORIGIN%', siteOrigin),
    },
  ],
  build: isSsrBuild
    ? // The server-side bundle only renders the pages once at build time (scripts/prerender.mjs).
      { outDir: 'node_modules/.quorvia-prerender', emptyOutDir: true, copyPublicDir: false }
    : // The manifest tells scripts/prerender.mjs which scripts each page needs; it removes it after.
      // Two entries: the app, and the small script of the stored pages that start without React.
      {
        outDir: 'out',
        assetsDir: 'assets',
        emptyOutDir: true,
        manifest: true,
        rolldownOptions: { input: { index: 'index.html', static: 'shell/staticPage.ts' } },
      },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./test-setup.ts'],
    // Cases that type whole forms key by key outgrow the default 5 s when the machine is shared
    // with builds and browser suites; a hung case still fails.
    testTimeout: 15_000,
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'out/**'],
  },
}));
