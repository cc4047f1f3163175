import { siteOrigin } from './site-origin.mjs';

describe('the site origin of a build', () => {
  it('is the build setting, as an origin', () => {
    expect(siteOrigin({ VITE_SITE_ORIGIN: 'https://board.example.org/' })).toBe(
      'https://board.example.org',
    );
    expect(siteOrigin({ VITE_SITE_ORIGIN: 'http://LOCALHOST:8080' })).toBe('http://localhost:8080');
  });

  it('falls back to the local service only outside a release build', () => {
    expect(siteOrigin({})).toBe('http://127.0.0.1:8787');
    expect(() => siteOrigin({ QUORVIA_RELEASE: '1' })).toThrow(/VITE_SITE_ORIGIN is not set/);
  });

  it('refuses what is not an http(s) origin', () => {
    for (const bad of [
      'board.example.org',
      'ftp://x.org',
      'https://x.org/board',
      'quorvia://localhost',
    ])
      expect(() => siteOrigin({ VITE_SITE_ORIGIN: bad })).toThrow(/must be an origin/);
  });
});
