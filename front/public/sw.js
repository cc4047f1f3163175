// The web build's service worker. For now it only installs and takes over at once, so the
// pages' registration has a target; caching and push handling come with their own change.
self.addEventListener('install', () => {
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});
