// scripts/serve-web on a folder of its own: what it serves, what it refuses,
// and how it holds up against connections that send nothing.
//
// usage: node --test tests/web/serve_test.js
'use strict';

const assert = require('node:assert');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const {after, before, test} = require('node:test');

const SOURCE = path.resolve(__dirname, '..', '..');
const IDLE_S = 0.3;  // the server's idle timeout here, short for the test

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orlith-serve-'));
const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'orlith-outside-'));
let server, port;

before(async () => {
    fs.writeFileSync(path.join(root, 'index.html'), '<!doctype html><title>page</title>' + 'x'.repeat(4000));
    fs.mkdirSync(path.join(root, 'examples'));
    fs.writeFileSync(path.join(root, 'examples', 'a.txt'), 'design');
    fs.writeFileSync(path.join(outside, 'secret.txt'), 'secret');
    fs.symlinkSync(path.join(root, 'index.html'), path.join(root, 'inside-link.html'));
    fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(root, 'outside-link.txt'));
    fs.symlinkSync(outside, path.join(root, 'outside-folder'));
    server = spawn('python3', [path.join(SOURCE, 'scripts', 'serve-web'), '--port', '0', '--root', root,
                               '--timeout', String(IDLE_S)], {stdio: ['ignore', 'pipe', 'inherit']});
    port = await new Promise((resolve, reject) => {
        server.stdout.on('data', data => {
            const found = /http:\/\/127\.0\.0\.1:(\d+)/.exec(String(data));
            if (found) resolve(Number(found[1]));
        });
        server.on('exit', status => reject(new Error('serve-web ended with ' + status)));
    });
});

after(() => {
    server.kill();
    fs.rmSync(root, {recursive: true, force: true});
    fs.rmSync(outside, {recursive: true, force: true});
});

// Sends the request as written, bytes and all, and gives the status line's
// code, the headers and the body, once the server has closed.
function raw(request) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, '127.0.0.1', () => socket.end(request));
        const chunks = [];
        socket.on('data', data => chunks.push(data));
        socket.on('error', reject);
        socket.on('close', () => {
            const answer = Buffer.concat(chunks);
            const split = answer.indexOf('\r\n\r\n');
            const head = answer.subarray(0, split).toString('latin1').split('\r\n');
            const headers = {};
            for (const line of head.slice(1)) {
                const colon = line.indexOf(':');
                headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
            }
            resolve({status: Number((head[0] || '').split(' ')[1]), headers, body: answer.subarray(split + 4)});
        });
    });
}

const get = (target, extra = '') => raw(`GET ${target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n${extra}\r\n`);

test('serve-web answers each path with the file or a plain refusal, never a listing or a link', async () => {
    const cases = [
        ['/', 200, 'index.html'],
        ['/index.html?open=examples/a.txt', 200, 'index.html'],
        ['/examples/a.txt', 200, 'examples/a.txt'],
        ['/examples/', 404],
        ['/examples', 404],
        ['/inside-link.html', 404],
        ['/outside-link.txt', 404],
        ['/outside-folder/secret.txt', 404],
        ['/missing.js', 404],
        ['/%00', 400],
        ['/index.html%00.txt', 400],
        ['/examples/a.txt%0a', 400],
        ['/%ff', 400],
        ['/..%2f..%2fetc%2fpasswd', 400],
        ['/examples/../index.html', 400],
        ['/examples\\a.txt', 400],
    ];
    for (const [target, status, file] of cases) {
        const answer = await get(target);
        assert.strictEqual(answer.status, status, target);
        if (file)
            assert.ok(answer.body.equals(fs.readFileSync(path.join(root, file))), target);
        else
            assert.ok(!answer.body.includes('secret') && !answer.body.includes('a.txt'), target);
        assert.strictEqual(answer.headers['cross-origin-embedder-policy'], 'require-corp', target);
    }
});

test('serve-web sends gzip to a browser that takes it, and the bytes themselves to one that does not', async () => {
    const file = fs.readFileSync(path.join(root, 'index.html'));
    const packed = await get('/index.html', 'Accept-Encoding: gzip, deflate, br\r\n');
    assert.strictEqual(packed.headers['content-encoding'], 'gzip');
    assert.ok(packed.body.length < file.length / 4, 'hardly compressed');
    assert.ok(zlib.gunzipSync(packed.body).equals(file));
    const plain = await get('/index.html');
    assert.strictEqual(plain.headers['content-encoding'], undefined);
    assert.ok(plain.body.equals(file));
});

// Connections that send half a request and then nothing: when each is closed.
function idle(count) {
    return Array.from({length: count}, () => new Promise(resolve => {
        const socket = net.connect(port, '127.0.0.1', () => socket.write('GET / HTTP/1.1\r\nHost'));
        socket.on('close', resolve);
        socket.on('error', () => {});
    }));
}

function threads() {
    return fs.readdirSync(`/proc/${server.pid}/task`).length;
}

test('serve-web closes idle connections and holds no more than 64 threads for them', async () => {
    const before = threads();
    const closed = idle(150);
    await new Promise(resolve => setTimeout(resolve, 200));
    assert.ok(threads() <= before + 64, threads() + ' threads for idle connections');
    // Every one is closed in turn, and a real request is answered after them.
    const answer = get('/');
    await Promise.all(closed);
    assert.strictEqual((await answer).status, 200);
});
