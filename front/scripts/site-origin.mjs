// The web site's own root address (canonical link, link previews, robots, sitemap), from the
// build setting VITE_SITE_ORIGIN. A local build falls back to the local service; a release build
// (QUORVIA_RELEASE=1) must name it, or every published link would point at 127.0.0.1.
const LOCAL = 'http://127.0.0.1:8787';

/** @param {Record<string, string | undefined>} env */
export function siteOrigin(env = process.env) {
  const raw = (env.VITE_SITE_ORIGIN ?? '').trim();
  if (!raw) {
    if (env.QUORVIA_RELEASE === '1')
      throw new Error(
        "VITE_SITE_ORIGIN is not set: a release build needs the web site's origin " +
          '(for example https://board.example.org) for robots.txt, sitemap.xml and canonical links.',
      );
    return LOCAL;
  }
  let url;
  try {
    url = new URL(raw);
  } catch {
    url = null;
  }
  if (!url || !/^https?:$/.test(url.protocol) || (url.pathname !== '/' && url.pathname !== ''))
    throw new Error(
      `VITE_SITE_ORIGIN must be an origin like https://board.example.org, not "${raw}".`,
    );
  return url.origin;
}
