// Where the board service lives. A build may pin it with VITE_API_BASE; otherwise a page
// served over http(s) talks to its own origin (the service serves the web build itself),
// and the desktop host, whose pages come from quorvia://localhost, talks to the service the host
// names (the person's own one unless told otherwise; its address lives only in the host).
import { hostSetting } from '../platform';

export function apiBase(): string {
  const pinned = import.meta.env.VITE_API_BASE as string | undefined;
  if (pinned) return pinned.replace(/\/+$/, '');
  if (typeof location !== 'undefined' && /^https?:$/.test(location.protocol)) {
    return `${location.origin}/api`;
  }
  return hostSetting('apiBase').replace(/\/+$/, '') || '/api';
}
