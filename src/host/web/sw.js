// The page's service worker: it keeps the build's files in a cache named for the build's
// version, so that the page opens offline once it has been visited, and every page it
// serves is of one build. The version and the list of files with their SHA-256 are written
// in when the site is built (stamp_site.cmake); a new build is a new worker, which fills
// its own cache and then deletes the caches of older builds.
//
// A first visit transfers each file once: the files the page needs to start are taken from
// the browser's HTTP cache, where the page has just put them, and checked against the
// build's hashes (a file cached from another build is fetched again); the icons are cached
// as they are first asked for. index.html is kept once, as the site's own address.
// Every address is relative to the worker's own, so the site works under any path.
'use strict';

const version = '@QUORVALE_SITE_VERSION@';
const cacheName = 'quorvale-' + version;
// [name, SHA-256 in hex] of every file of the build.
const siteFiles = [
  // @QUORVALE_SITE_FILES@
];
const startFiles = ['index.html', 'quorvale.js', 'quorvale.wasm', 'manifest.webmanifest'];

const base = new URL('./', self.location.href).href;
// A file's address as the cache keeps it: index.html as the site's own address.
function cacheKey(name) {
  const url = new URL(name, base);
  url.search = '';
  url.hash = '';
  return url.href === base + 'index.html' ? base : url.href;
}
const hashes = new Map(siteFiles.map((entry) => [cacheKey(entry[0]), entry[1]]));

async function sha256(response) {
  const digest = await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer());
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// The build's own copy of a file: the HTTP cache's if it is this build's, else the server's.
async function fetchOfThisBuild(key) {
  for (const mode of ['force-cache', 'no-cache']) {
    const response = await fetch(key, { cache: mode });
    if (response.ok && await sha256(response) === hashes.get(key)) {
      return response;
    }
  }
  throw new Error(key + ' on the server is not of build ' + version);
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName)
    .then((cache) => Promise.all(startFiles.map(cacheKey).map((key) =>
      fetchOfThisBuild(key).then((response) => cache.put(key, response)))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('quorvale-') && name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The build's files come from its cache; anything else goes to the network as usual. The
// site's address without its last slash (where the host lets the worker answer for it) is
// sent on to the address with it, as the server would, also offline.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') {
    return;
  }
  const key = cacheKey(request.url);
  if (request.mode === 'navigate' && key + '/' === base) {
    event.respondWith(Response.redirect(base, 301));
    return;
  }
  if (!hashes.has(key)) {
    return;
  }
  event.respondWith(caches.open(cacheName).then(async (cache) => {
    const cached = await cache.match(key);
    if (cached) {
      return cached;
    }
    try {
      const response = await fetchOfThisBuild(key);
      await cache.put(key, response.clone());
      return response;
    } catch (error) {
      return fetch(request);
    }
  }));
});
