// The page's service worker: it keeps the build's files in a cache named for the build's
// version, so that the page opens offline once it has been visited. The version and the
// list of files are written in when the site is built (stamp_site.cmake); a new build is a
// new worker, which fills its own cache and then deletes the caches of older builds.
// Every address is relative to the worker's own, so the site works under any path.
'use strict';

const version = '@QUORVALE_SITE_VERSION@';
const cacheName = 'quorvale-' + version;
const siteFiles = [
  './',
  // @QUORVALE_SITE_FILES@
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName)
    .then((cache) => cache.addAll(siteFiles.map((name) => new Request(name, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('quorvale-') && name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The build's files come from its cache, so that the page, its script and its module are
// always of one build; anything else goes to the network as usual.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  event.respondWith(caches.open(cacheName)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((cached) => cached || fetch(request)));
});
