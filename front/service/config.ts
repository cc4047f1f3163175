// Where the board service lives. A build may pin it with VITE_API_BASE; otherwise a page
// served over http(s) talks to its own origin (the service serves the web build itself),
// and the desktop host, whose pages come from quorvia://localhost, talks to the service the host
// names, else the local one.
import { hostSetting } from '../platform';

const DESKTOP_API_BASE = 'http://127.0.0.1:8787/api';

export function apiBase(): string {
  const pinned = import.meta.env.VITE_API_BASE as string | undefined;
  if (pinned) return pinned.replace(/\/+$/, '');
  if (typeof location !== 'undefined' && /^https?:$/.test(location.protocol)) {
    return `${location.origin}/api`;
  }
  return hostSetting('apiBase').replace(/\/+$/, '') || DESKTOP_API_BASE;
}
