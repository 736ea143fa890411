// The page's service worker. Every response of the page's own origin gets
// the headers that isolate it across origins, which give the program its
// threads, so that any static server will do; and what was fetched is kept,
// so that the page opens without a network.
'use strict';

const CACHE = 'orlith-page';
const PAGE = ['./', 'index.html', 'page.js', 'orlith.js', 'orlith.wasm', 'orlith.worker.js',
              'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', event => {
    event.waitUntil(caches.open(CACHE).then(cache => cache.addAll(PAGE)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => event.waitUntil(self.clients.claim()));

function isolated(response) {
    if (response.type === 'opaque' || response.status === 0) return response;
    const headers = new Headers(response.headers);
    headers.set('Cross-Origin-Opener-Policy', 'same-origin');
    headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
    headers.set('Cross-Origin-Resource-Policy', 'same-origin');
    // The body comes decoded: its length and coding are no longer the server's.
    headers.delete('Content-Encoding');
    headers.delete('Content-Length');
    return new Response(response.body, {status: response.status, statusText: response.statusText, headers});
}

// The network first, so that a new build arrives at once; the copy kept when
// there is none.
self.addEventListener('fetch', event => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith(fetch(request).then(response => {
        if (response.ok) {
            const copy = response.clone();
            caches.open(CACHE).then(cache => cache.put(request, copy));
        }
        return isolated(response);
    }, () => caches.match(request, {ignoreSearch: request.mode === 'navigate'}).then(kept => {
        if (!kept) return Response.error();
        return isolated(kept);
    })));
});
