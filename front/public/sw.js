// The web build's service worker: an offline shell, cache-first build assets, and reminders
// shown as notifications. Board data under /api/ is never cached: it must always be live.
const SHELL_CACHE = 'quorvia-shell-v1';
const STATIC_CACHE = 'quorvia-static-v1';
const SHELL_FILES = [
  '/offline.html',
  '/manifest.webmanifest',
  '/icons/icon.svg',
  '/icons/icon-192.png',
  '/icons/icon-512.png',
];
// Vite's hashed scripts, styles and fonts: a name never changes content.
const ASSET_PREFIX = '/assets/';

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(SHELL_CACHE)
      .then((cache) => cache.addAll(SHELL_FILES))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(
          names.filter((n) => n !== SHELL_CACHE && n !== STATIC_CACHE).map((n) => caches.delete(n)),
        ),
      )
      .then(() => self.clients.claim()),
  );
});

async function cacheFirst(request) {
  const cache = await caches.open(STATIC_CACHE);
  const hit = await cache.match(request);
  if (hit) return hit;
  const answer = await fetch(request);
  await cache.put(request, answer.clone());
  return answer;
}

async function networkFirst(request) {
  const cache = await caches.open(SHELL_CACHE);
  try {
    const answer = await fetch(request);
    cache.put(request, answer.clone()).catch(() => {});
    return answer;
  } catch {
    return (await cache.match(request)) || (await cache.match('/offline.html'));
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  if (url.pathname.startsWith('/api/')) return;
  if (url.pathname.startsWith(ASSET_PREFIX)) {
    event.respondWith(cacheFirst(request));
  } else if (request.mode === 'navigate') {
    event.respondWith(networkFirst(request));
  }
});

// The message is JSON {title, body, url}; plain text becomes the body.
function readPush(data) {
  const message = { title: 'Quorvia', body: '', url: '/' };
  if (!data) return message;
  const text = data.text();
  try {
    const fields = JSON.parse(text);
    if (fields && typeof fields === 'object') return { ...message, ...fields };
  } catch {
    // not JSON
  }
  return { ...message, body: text };
}

self.addEventListener('push', (event) => {
  const message = readPush(event.data);
  event.waitUntil(
    self.registration.showNotification(String(message.title), {
      body: String(message.body ?? ''),
      icon: '/icons/icon-192.png',
      badge: '/icons/icon-192.png',
      data: { url: message.url || '/' },
    }),
  );
});

self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  const url = (event.notification.data && event.notification.data.url) || '/';
  event.waitUntil(
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then((windows) => {
      const open = windows.find((w) => w.url.includes(url));
      return open ? open.focus() : self.clients.openWindow(url);
    }),
  );
});
