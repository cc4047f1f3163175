// How the devices list names a session, from the user-agent text its sign-in sent.

const SYSTEMS: [string, string[]][] = [
  ['Windows', ['windows']],
  ['Android', ['android']],
  ['iOS', ['iphone', 'ipad', 'ipod']],
  ['macOS', ['mac os']],
  ['Linux', ['linux']],
];

// Edge names Chrome and Safari too, and Chrome names Safari: the first match wins.
const BROWSERS: [string, string][] = [
  ['Edge', 'edg/'],
  ['Chrome', 'chrome/'],
  ['Firefox', 'firefox/'],
];

// The word the desktop host's web view adds to its user agent, and an Android web view's mark.
const APP_MARKS = ['quorvia', 'wv)'];

export function systemOf(userAgent: string): string | null {
  const ua = userAgent.toLowerCase();
  for (const [name, marks] of SYSTEMS) if (marks.some((m) => ua.includes(m))) return name;
  return null;
}

export function browserOf(userAgent: string): string | null {
  const ua = userAgent.toLowerCase();
  for (const [name, mark] of BROWSERS) if (ua.includes(mark)) return name;
  if (ua.includes('safari/') && !ua.includes('chrome')) return 'Safari';
  return null;
}

export function deviceLabel(userAgent: string | null | undefined): string {
  if (!userAgent) return 'Unknown device';
  const ua = userAgent.toLowerCase();
  const system = systemOf(ua);
  const browser = browserOf(ua);
  if (system && APP_MARKS.some((m) => ua.includes(m))) return `${system} app`;
  if (system && browser) return `${browser} on ${system}`;
  return system ?? browser ?? 'Unknown device';
}
