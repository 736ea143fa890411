// The browser page against the native program: headless Chromium driven by
// puppeteer-core, the page served by scripts/serve-web on a free port.
//
// usage: node --test tests/web/page_test.js   with ORLITH_BUILD the native
// build folder (orlith, orlith-tool) and the page built into build-web/page.
'use strict';

const assert = require('node:assert');
const {spawn, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('node:test');
const {PNG} = require('pngjs');
const puppeteer = require('puppeteer-core');

const SOURCE = path.resolve(__dirname, '..', '..');
const BUILD = path.resolve(process.env.ORLITH_BUILD || path.join(SOURCE, 'build'));
const CHROMIUM = process.env.ORLITH_CHROMIUM ||
    (process.env.PATH || '/usr/bin').split(':').map(d => path.join(d, 'chromium')).find(f => fs.existsSync(f));
const TIMEOUT = 30000;

// The README's first design, step by step.
const FIRST_DESIGN = '{Enter}a-41{Enter}i0{Enter}a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}' +
    'a90{Enter}i4{Enter}q0.3827{Enter}0.9239{Enter}0{Enter}y{Enter}' +
    'a-42{Enter}i2{Enter}{move 306 362}my{Enter}' +
    'a35{Enter}i0{Enter}q0{Enter}1{Enter}0.05{Enter}y{Enter}a0{Enter}q0{Enter}0{Enter}0.45{Enter}y{Enter}';

let server, origin;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'orlith-web-'));

before(async () => {
    server = spawn('python3', [path.join(SOURCE, 'scripts', 'serve-web'), '--port', '0'],
                   {stdio: ['ignore', 'pipe', 'inherit']});
    origin = await new Promise((resolve, reject) => {
        server.stdout.on('data', data => {
            const found = /http:\/\/127\.0\.0\.1:\d+/.exec(String(data));
            if (found) resolve(found[0]);
        });
        server.on('exit', status => reject(new Error('serve-web ended with ' + status)));
    });
});

after(() => {
    server.kill();
    fs.rmSync(scratch, {recursive: true, force: true});
});

// ---- the native program ------------------------------------------------------------

function native(dir, keys, args = [], snap = null, opticsSnap = null) {
    const script = path.join(dir, 'run.keys');
    fs.writeFileSync(script, keys);
    const options = ['--headless', '--keys', script, ...(snap ? ['--snap', snap] : []),
                     ...(opticsSnap ? ['--optics-snap', opticsSnap] : []), ...args];
    const run = spawnSync(path.join(BUILD, 'orlith'), options, {cwd: dir, encoding: 'utf8'});
    assert.ok(run.status === 0 || run.status === 3, 'native run: ' + run.stderr);
}

function info(file) {
    const run = spawnSync(path.join(BUILD, 'orlith-tool'), ['info', file], {encoding: 'utf8'});
    assert.strictEqual(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
}

function freshDir(name) {
    const dir = path.join(scratch, name);
    fs.mkdirSync(dir, {recursive: true});
    return dir;
}

// ---- the page ------------------------------------------------------------------

async function launch(profile) {
    const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return puppeteer.launch({executablePath: CHROMIUM, headless: true, args,
                             userDataDir: freshDir(profile)});
}

// Runs body with a browser of its own profile, closed however body ends.
async function withBrowser(profile, body) {
    const browser = await launch(profile);
    try {
        await body(browser);
    } finally {
        await browser.close();
    }
}

// A blank tab, the warnings before it leaves a page answered: leave.
async function newTab(browser) {
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height: 800});
    page.on('pageerror', e => console.error('page: ' + e.message));
    page.dialogs = [];
    page.on('dialog', dialog => {
        page.dialogs.push(dialog.type());
        dialog.accept();
    });
    return page;
}

// A tab of the page, its downloads landing in downloads.
async function open(browser, query = '', downloads = null, address = origin + '/index.html' + query) {
    const page = await newTab(browser);
    if (downloads) {
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    }
    await page.goto(address);
    await started(page);
    return page;
}

// The program has drawn its first frame and waits for a key.
async function started(page) {
    await page.waitForFunction(() => window.orlithFirstFrame() > 0, {timeout: TIMEOUT});
    await settle(page);
}

async function settle(page) {
    await page.waitForFunction(() => window.orlithSettled() && window.orlithKept(), {timeout: TIMEOUT});
}

const KEY_NAMES = {Enter: 'Enter', Esc: 'Escape', Bksp: 'Backspace', Tab: 'Tab', Space: ' ', Del: 'Delete',
                   Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight', Home: 'Home',
                   End: 'End', PgUp: 'PageUp', PgDn: 'PageDown'};

// Types a key script into the page as a cutter would: each key once the
// program has taken the one before and drawn what it did. (The window's Esc
// check drops keys typed ahead of a cut, as on the PC.) With settling off
// the keys go at once, into a long operation.
async function typeScript(page, keys, settling = true) {
    const pause = () => settling ? settle(page) : null;
    for (const [, braced, text] of keys.matchAll(/\{([^}]*)\}|([^{]+)/g)) {
        if (text) {
            for (const key of text) {
                await page.keyboard.type(key);
                await pause();
            }
            continue;
        }
        const move = /^move (\d+) (\d+)$/.exec(braced);
        if (move) {
            const box = await page.$eval('#screen', c => {
                const r = c.getBoundingClientRect();
                return {left: r.left, top: r.top, width: r.width, height: r.height, w: c.width, h: c.height};
            });
            // The page pixel whose floor maps onto screen pixel X, Y.
            await page.mouse.move(box.left + Math.ceil(move[1] * box.width / box.w),
                                  box.top + Math.ceil(move[2] * box.height / box.h));
        } else if (/^F\d+$/.test(braced)) {
            await page.keyboard.press(braced);
        } else if (/^Ctrl\+[ZY]$/.test(braced)) {
            await page.keyboard.down('Control');
            await page.keyboard.press(braced.slice(-1).toLowerCase());
            await page.keyboard.up('Control');
        } else {
            assert.ok(KEY_NAMES[braced], 'no such key in the tests: ' + braced);
            await page.keyboard.press(KEY_NAMES[braced]);
        }
        await pause();
    }
}

async function frame(page) {
    const shown = await page.evaluate(() => window.orlithFrame());
    return {width: shown.width, height: shown.height, rgba: Buffer.from(shown.rgba, 'base64')};
}

function pngFrame(file) {
    const png = PNG.sync.read(fs.readFileSync(file));
    return {width: png.width, height: png.height, rgba: png.data};
}

function assertSameFrame(shown, expected) {
    assert.strictEqual(shown.width, expected.width);
    assert.strictEqual(shown.height, expected.height);
    let differ = 0;
    for (let i = 0; i < shown.rgba.length; i += 4)
        if (shown.rgba.compare(expected.rgba, i, i + 4, i, i + 4) !== 0) differ++;
    assert.strictEqual(differ, 0, differ + ' pixels differ from the native snapshot');
}

// The page's arithmetic is the native program's, but its sine, cosine and
// tangent (musl's) round differently from glibc's in the last bit or two:
// designs agree in every count, name and setting, and in every number to
// well within what any file format or cutter can tell apart.
// A facet's corners are a ring that may start at another corner.
const CLOSE = 1e-9;
const ring = corners => corners.map(c => c.map(v => (Math.abs(v) < 5e-7 ? 0 : v).toFixed(6)).join(' ') + '|' + c.join(' '))
    .sort().map(key => key.split('|')[1].split(' ').map(Number));
function assertSameDesign(shown, expected, what) {
    const walk = (a, b, where) => {
        if (where.endsWith('.corners')) {
            a = ring(a);
            b = ring(b);
        }
        if (typeof a === 'number' && typeof b === 'number') {
            assert.ok(Math.abs(a - b) <= CLOSE * Math.max(1, Math.abs(b)), `${what}${where}: ${a} against ${b}`);
        } else if (a && b && typeof a === 'object' && typeof b === 'object') {
            assert.deepStrictEqual(Object.keys(a), Object.keys(b), what + where);
            for (const key of Object.keys(a)) walk(a[key], b[key], where + '.' + key);
        } else {
            assert.strictEqual(a, b, what + where);
        }
    };
    walk(shown, expected, '');
}

// Waits for a file to arrive in downloads and gives its bytes.
async function arrived(downloads, name) {
    const file = path.join(downloads, name);
    for (let waited = 0; !fs.existsSync(file); waited += 50) {
        assert.ok(waited < TIMEOUT, 'no download of ' + name);
        await new Promise(resolve => setTimeout(resolve, 50));
    }
    return fs.readFileSync(file);
}

// Presses Download design and gives the bytes of the file it brought.
async function download(page, downloads, name = 'design.orl') {
    const file = path.join(downloads, name);
    fs.rmSync(file, {force: true});
    await page.click('#download');
    return arrived(downloads, name);
}

// ---- the cases -------------------------------------------------------------------

// A request sent with its path exactly as written, dots and escapes and all.
function get(requestPath, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
        http.get({host, port: new URL(origin).port, path: requestPath}, response => {
            let body = '';
            response.on('data', data => body += data);
            response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body}));
        }).on('error', reject);
    });
}

test('serve-web gives the page its isolation headers, on 127.0.0.1 alone, and nothing outside its folder', async () => {
    // Any other address reaches a server listening on all of them.
    await assert.rejects(get('/', '127.0.0.2'), {code: 'ECONNREFUSED'});
    const page = await get('/');
    assert.strictEqual(page.status, 200);
    assert.strictEqual(page.headers['cross-origin-opener-policy'], 'same-origin');
    assert.strictEqual(page.headers['cross-origin-embedder-policy'], 'require-corp');
    // Deeper than any clone sits below the root.
    for (const outside of ['/..'.repeat(16) + '/etc/passwd', '/%2e%2e'.repeat(16) + '/etc/passwd',
                           '/examples/' + '..%2f'.repeat(16) + 'etc%2fpasswd', '//etc/passwd', '/%2fetc%2fpasswd']) {
        const answer = await get(outside);
        assert.notStrictEqual(answer.status, 200, outside);
        assert.ok(!answer.body.includes('root:'), outside);
    }
});

test('the first design typed into the page draws the native frame exactly', async () => {
    const dir = freshDir('first');
    native(dir, FIRST_DESIGN, [], path.join(dir, 'first.png'));
    await withBrowser('first-profile', async browser => {
        const page = await open(browser);
        await typeScript(page, FIRST_DESIGN);
        assertSameFrame(await frame(page), pngFrame(path.join(dir, 'first.png')));
    });
});

test('Ctrl+Z and Ctrl+Y step through the history as natively', async () => {
    const steps = FIRST_DESIGN + '{Ctrl+Z}{Ctrl+Z}{Ctrl+Y}';
    const dir = freshDir('history');
    native(dir, steps, [], path.join(dir, 'steps.png'));
    await withBrowser('history-profile', async browser => {
        const page = await open(browser);
        await typeScript(page, steps);
        assertSameFrame(await frame(page), pngFrame(path.join(dir, 'steps.png')));
    });
});

test('after a reload, u brings back the design of before the last cut, facet for facet', async () => {
    // A reload ends the page's program as a kill ends the native one: its
    // backup holds the design of before the last change.
    const kept = '{Enter}a-41{Enter}i0{Enter}a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}';
    const last = 'a35{Enter}i0{Enter}q0{Enter}1{Enter}0.05{Enter}y{Enter}';
    const dir = freshDir('reload');
    native(dir, kept + 'sback.orl{Enter}');
    const downloads = freshDir('reload-downloads');
    await withBrowser('reload-profile', async browser => {
        const page = await open(browser, '', downloads);
        await typeScript(page, kept + last);
        await page.reload();
        assert.deepStrictEqual(page.dialogs, ['beforeunload'], 'no warning of the unsaved work');
        await started(page);
        await typeScript(page, '{Enter}u');
        const file = path.join(downloads, 'back.orl');
        fs.writeFileSync(file, await download(page, downloads));
        const expected = info(path.join(dir, 'back.orl'));
        assert.strictEqual(expected.facet_count, 16);
        assertSameDesign(info(file), expected, 'after u');
    });
});

// The bytes of each file in the page's working folder, by name.
async function workFiles(page) {
    const files = await page.evaluate(() => {
        const kept = {};
        for (const name of FS.readdir('/orlith')) {
            const path = '/orlith/' + name;
            if (name === '.' || name === '..' || !FS.isFile(FS.stat(path).mode)) continue;
            const bytes = FS.readFile(path);
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000)
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            kept[name] = btoa(text);
        }
        return kept;
    });
    return Object.fromEntries(Object.entries(files).map(([name, text]) => [name, Buffer.from(text, 'base64')]));
}

test('what s, W and E write is there after a reload, byte for byte, and no partial file', async () => {
    await withBrowser('written-profile', async browser => {
        const page = await open(browser);
        await typeScript(page, '{Enter}a-41{Enter}i0{Enter}a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}' +
                               'skept.orl{Enter}Wkept.txt{Enter}Ekept.asc{Enter}');
        const before = await workFiles(page);
        for (const name of ['kept.orl', 'kept.txt', 'kept.asc'])
            assert.ok(before[name] && before[name].length > 0, 'not written: ' + name);
        await page.reload();
        assert.deepStrictEqual(page.dialogs, [], 'a warning with the design saved');
        await started(page);
        const after = await workFiles(page);
        assert.deepStrictEqual(Object.keys(after).filter(name => name.includes('.partial-')), []);
        for (const name of ['kept.orl', 'kept.txt', 'kept.asc'])
            assert.ok(after[name] && after[name].equals(before[name]), name + ' differs after the reload');
    });
});

// Keys sent back to back in one go on the page's thread. Those after the
// first pause arrive while the program writes a file, more than its queue
// holds.
async function burst(page, first, then) {
    await page.$eval('#screen', (canvas, first, then) => {
        const press = key => canvas.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true}));
        first.forEach(press);
        for (const start = performance.now(); performance.now() - start < 50;);
        then.forEach(press);
    }, first, then);
}

test('two thousand keys back to back reach the program, all in order, and the page answers after', async () => {
    // Help's question, answered by Esc, then its message dismissed: the main
    // menu again after each three.
    const keys = Array.from({length: 2001}, (_, i) => ['h', 'Escape', 'x'][i % 3]);
    const dir = freshDir('burst');
    native(dir, '{Enter}skept.orl{Enter}' + 'h{Esc}x'.repeat(667) + 'a-41{Enter}', [], path.join(dir, 'after.png'));
    await withBrowser('burst-profile', async browser => {
        const page = await open(browser);
        await typeScript(page, '{Enter}');
        await burst(page, [...'skept.orl', 'Enter'], keys);
        await typeScript(page, 'a-41{Enter}');
        assertSameFrame(await frame(page), pngFrame(path.join(dir, 'after.png')));
    });
});

test('Esc at the main menu ends the program, and Start again runs it anew in the page with the folder as it left it', async () => {
    const cuts = '{Enter}a-41{Enter}i0{Enter}a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}skept.orl{Enter}';
    const again = '{Enter}a35{Enter}i0{Enter}q0{Enter}1{Enter}0.05{Enter}y{Enter}';
    const dir = freshDir('again');
    native(dir, cuts + '{Esc}');
    native(dir, again, [], path.join(dir, 'again.png'));
    await withBrowser('again-profile', async browser => {
        const page = await open(browser);
        await typeScript(page, cuts);
        await page.keyboard.press('Escape');
        await page.waitForSelector('#again:not([hidden])', {timeout: TIMEOUT});
        assert.strictEqual(await page.$eval('#note', n => n.textContent), 'Orlith has ended');
        await page.click('#again');
        await started(page);
        await typeScript(page, again);
        assertSameFrame(await frame(page), pngFrame(path.join(dir, 'again.png')));
        assert.deepStrictEqual((await page.evaluate(() => FS.readdir('/orlith'))).filter(n => n.endsWith('.BAK')),
                               ['ORLITH.BAK'], 'the ended program still held the backup\'s name');
    });
});

test('Open from this computer asks before it replaces unsaved work', async () => {
    const example = path.join(SOURCE, 'examples', 'round-brilliant.txt');
    const dir = freshDir('ask');
    native(dir, 'sout.orl{Enter}', [example]);
    const downloads = freshDir('ask-downloads');
    await withBrowser('ask-profile', async browser => {
        const page = await open(browser, '', downloads);
        await typeScript(page, '{Enter}a-41{Enter}i0{Enter}a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}');
        const unsaved = await download(page, downloads);
        for (const answer of ['n', 'y']) {
            await (await page.$('#pick')).uploadFile(example);
            await settle(page);
            await typeScript(page, answer + '{Enter}');
            const file = path.join(downloads, answer + '.orl');
            fs.writeFileSync(file, await download(page, downloads));
            if (answer === 'n')
                assert.ok(fs.readFileSync(file).equals(unsaved), 'n replaced the design');
            else
                assertSameDesign(info(file), info(path.join(dir, 'out.orl')), 'after y');
        }
    });
});

// A static server that knows nothing of isolation: Python's own.
async function plainServer() {
    const plain = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0',
                                    '--directory', path.join(SOURCE, 'build-web', 'page')],
                        {stdio: ['ignore', 'pipe', 'ignore']});
    const port = await new Promise((resolve, reject) => {
        plain.stdout.on('data', data => {
            const found = / port (\d+) /.exec(String(data));
            if (found) resolve(found[1]);
        });
        plain.on('exit', status => reject(new Error('http.server ended with ' + status)));
    });
    return {plain, origin: 'http://127.0.0.1:' + port};
}

test('from a server without the isolation headers the page runs after one reload, and then without a network', async () => {
    const keys = '{Enter}a-41{Enter}i0{Enter}a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}';
    const dir = freshDir('plain');
    native(dir, keys, [], path.join(dir, 'cut.png'));
    const {plain, origin: plainOrigin} = await plainServer();
    try {
        await withBrowser('plain-profile', async browser => {
            const page = await newTab(browser);
            await page.goto(plainOrigin + '/index.html');
            await page.waitForFunction(() => window.crossOriginIsolated && window.orlithFirstFrame() > 0,
                                       {timeout: TIMEOUT});
            await started(page);
            await typeScript(page, keys);
            assertSameFrame(await frame(page), pngFrame(path.join(dir, 'cut.png')));
            assert.strictEqual(await page.$eval('link[rel=manifest]', l => l.href), plainOrigin + '/manifest.webmanifest');
            // The page's own reload: the tests' reload goes past the service worker.
            plain.kill();
            await Promise.all([page.waitForNavigation(), page.evaluate(() => location.reload())]);
            await started(page);
            await typeScript(page, '{Enter}u');
        });
    } finally {
        plain.kill();
    }
});

test('the page opened as a file says that it needs a server', async () => {
    await withBrowser('file-profile', async browser => {
        const page = await newTab(browser);
        await page.goto('file://' + path.join(SOURCE, 'build-web', 'page', 'index.html'));
        await page.waitForFunction(() => document.getElementById('note').textContent !== '', {timeout: TIMEOUT});
        assert.match(await page.$eval('#note', n => n.textContent), /^This page runs only from a web server/);
    });
});

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The times a native key script took between pairs of snapshots, in ms.
function nativeSpans(dir, keys, args, count) {
    native(dir, keys, args);
    return Array.from({length: count}, (_, i) => {
        const at = name => fs.statSync(path.join(dir, name)).mtimeMs;
        return at(`s${i}-b.txt`) - at(`s${i}-a.txt`);
    });
}

// Not a check of speed: the figures the page's file calls cost, printed
// beside the native program's for the same work.
test('the page prints what a cut and an open cost it against the native program', async () => {
    const RUNS = 20;
    const design = path.join(scratch, 'srb-without-table.txt');
    const lines = fs.readFileSync(path.join(SOURCE, 'examples', 'srb-highlight-breaks.txt'), 'utf8').split('\n');
    fs.writeFileSync(design, lines.filter(line => !/ n t$/.test(line)).join('\n'));
    const table = 'a0{Enter}q0{Enter}0{Enter}0.342510{Enter}y';
    let keys = '{Enter}';
    for (let i = 0; i < RUNS; i++) keys += `${table}{snap s${i}-a.txt}{Enter}{snap s${i}-b.txt}u`;
    const nativeCut = median(nativeSpans(freshDir('cost-native'), keys, [design], RUNS));
    // Opening natively: the run that opens the design, less the one that does not.
    const run = args => {
        const dir = freshDir('cost-open');
        const started = process.hrtime.bigint();
        native(dir, '', args);
        return Number(process.hrtime.bigint() - started) / 1e6;
    };
    const brilliant = path.join(SOURCE, 'examples', 'round-brilliant.txt');
    const nativeOpen = median(Array.from({length: RUNS}, () => run([brilliant]) - run([])));
    await withBrowser('cost-profile', async browser => {
        const page = await open(browser);
        await typeScript(page, '{Enter}');
        const opens = [];
        for (let i = 0; i < RUNS; i++) {
            await (await page.$('#pick')).uploadFile(brilliant);
            await settle(page);
            opens.push(await page.evaluate(() => window.orlithBusyMs()));
        }
        await (await page.$('#pick')).uploadFile(design);
        await settle(page);
        const cuts = [];
        for (let i = 0; i < RUNS; i++) {
            await typeScript(page, table + '{Enter}');
            cuts.push(await page.evaluate(() => window.orlithBusyMs()));
            await typeScript(page, 'u');
        }
        const figure = (what, page, native, goal) =>
            console.log(`${what}: page ${page.toFixed(2)} ms, native ${native.toFixed(2)} ms, ${(page / native).toFixed(1)}x` +
                        ` (median of ${RUNS}, ${os.cpus().length} cores; the goal: within ${goal}x)`);
        figure('cut of the last tier of srb-highlight-breaks', median(cuts), nativeCut, 3);
        figure('open of round-brilliant', median(opens), nativeOpen, 5);
    });
});

test('the Files panel lists what the program wrote, downloads it byte for byte and deletes it for good', async () => {
    const downloads = freshDir('files-downloads');
    await withBrowser('files-profile', async browser => {
        const page = await open(browser, '', downloads);
        await typeScript(page, '{Enter}a-41{Enter}i0{Enter}Wlisted.txt{Enter}Llisted.lst{Enter}{Enter}');
        await page.click('#files-button');
        const names = await page.$$eval('#file-list tr td:first-child', cells => cells.map(c => c.textContent));
        for (const name of ['ORLITH.BAK', 'listed.txt', 'listed.lst'])
            assert.ok(names.includes(name), name + ' is not listed: ' + names);
        const kept = await workFiles(page);
        for (const name of ['listed.txt', 'listed.lst']) {
            await page.click(`[data-download="${name}"]`);
            assert.ok((await arrived(downloads, name)).equals(kept[name]), name + ' downloaded otherwise');
        }
        await page.click('[data-delete="listed.txt"]');
        await settle(page);
        assert.ok(!(await page.$('[data-delete="listed.txt"]')), 'still listed');
        // Gone for the program too: W writes it anew without asking to write over it.
        await page.focus('#screen');
        await typeScript(page, 'Wlisted.txt{Enter}');
        assert.ok((await workFiles(page))['listed.txt']?.equals(kept['listed.txt']), 'W asked, or wrote otherwise');
        await page.waitForSelector('[data-delete="listed.txt"]', {timeout: TIMEOUT});
        await page.click('[data-delete="listed.txt"]');
        await settle(page);
        await page.reload();
        await started(page);
        assert.ok(!(await page.evaluate(() => FS.readdir('/orlith'))).includes('listed.txt'), 'back after a reload');
    });
});

test('each example goes through a link to this design and opens as a native start opens it', async () => {
    const downloads = freshDir('link-downloads');
    const examples = fs.readdirSync(path.join(SOURCE, 'examples'));
    await withBrowser('link-profile', async browser => {
        const maker = await open(browser);
        await typeScript(maker, '{Enter}');
        const links = [];
        for (const example of examples) {
            await (await maker.$('#pick')).uploadFile(path.join(SOURCE, 'examples', example));
            await settle(maker);
            await maker.click('#link');
            await maker.waitForFunction(() => location.hash.startsWith('#design='), {timeout: TIMEOUT});
            links.push(await maker.evaluate(() => location.href));
            assert.ok(new URL(links.at(-1)).hash.length <= 8000, example + ': a link too long');
            await maker.evaluate(() => history.replaceState(null, '', location.pathname));
        }
        // Random bytes do not compress: no link, the address as it was.
        await maker.evaluate(() => {
            document.getElementById('note').textContent = '';
            orlithPage.link(crypto.getRandomValues(new Uint8Array(8000)));
        });
        await maker.waitForFunction(() => document.getElementById('note').textContent !== '');
        assert.strictEqual(await maker.$eval('#note', n => n.textContent), 'Too large for a link: download it instead');
        assert.strictEqual(await maker.evaluate(() => location.hash), '');
        // One tab at a time, each with the folder's own backup.
        await maker.close();
        const broken = await open(browser, '', null, origin + '/index.html#design=not-a-design');
        assert.strictEqual(await broken.$eval('#note', n => n.textContent), 'This link holds no design');
        await broken.close();
        for (const [i, example] of examples.entries()) {
            // A link holds the design as W writes it, to the digits W keeps.
            const dir = freshDir('link-' + example);
            native(dir, 'Wlink.txt{Enter}', [path.join(SOURCE, 'examples', example)]);
            native(dir, 'sout.orl{Enter}', [path.join(dir, 'link.txt')]);
            const opened = await open(browser, '', downloads, links[i]);
            const file = path.join(downloads, example + '.orl');
            fs.writeFileSync(file, await download(opened, downloads));
            assertSameDesign(info(file), info(path.join(dir, 'out.orl')), example);
            await opened.close();
        }
    });
});

// Pixels whose colour differs by more than a step or two of rounding.
function differing(a, b) {
    let count = 0;
    for (let i = 0; i < a.length; i += 4)
        if (Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2])) > 2) count++;
    return count;
}

// Waits for the page's face-up view to come within allowed pixels of the
// native picture, and gives its caption.
async function viewLike(page, expected, allowed) {
    let differ = -1;
    for (let waited = 0; waited < TIMEOUT; waited += 200) {
        const shown = await page.evaluate(() => window.orlithView());
        if (shown) {
            differ = differing(Buffer.from(shown, 'base64'), expected.rgba);
            if (differ <= allowed) return page.$eval('#view-caption', c => c.textContent);
        }
        await new Promise(resolve => setTimeout(resolve, 200));
    }
    assert.fail(`the face-up view differs from the native one in ${differ} pixels`);
}

test('the face-up view beside the screen is the native view and follows each change', async () => {
    const brilliant = path.join(SOURCE, 'examples', 'round-brilliant.txt');
    const cut = 'a0{Enter}q0{Enter}0{Enter}0.3{Enter}y{Enter}{Enter}';  // the old table cut away
    const dir = freshDir('view');
    native(dir, '', [brilliant], null, path.join(dir, 'open.png'));
    native(dir, cut, [brilliant], null, path.join(dir, 'cut.png'));
    // The tracer's sines and square roots round as the page's library does:
    // a few pixels at facet edges may take the neighbour's colour.
    const allowed = 512 * 512 / 10000;
    const figures = file => {
        const run = spawnSync(path.join(BUILD, 'orlith-tool'), ['optics', file], {encoding: 'utf8'});
        return JSON.parse(run.stdout).tilts[0];
    };
    await withBrowser('view-profile', async browser => {
        const page = await open(browser, '?open=examples/round-brilliant.txt');
        const caption = await viewLike(page, pngFrame(path.join(dir, 'open.png')), allowed);
        const expected = figures(brilliant);
        assert.strictEqual(caption.split('\n').slice(0, 3).join('\n'),
                           `ISO ${expected.iso.toFixed(2)}%   COS ${expected.cos.toFixed(2)}%\n` +
                           `see_through ${expected.see_through.toFixed(2)}%\ntilt 0°  head 0°`);
        await typeScript(page, cut);
        assert.notStrictEqual(await viewLike(page, pngFrame(path.join(dir, 'cut.png')), allowed), caption);
    });
});

// The page pixel whose floor maps onto screen pixel x, y.
async function onScreen(page, x, y) {
    const box = await page.$eval('#screen', c => {
        const r = c.getBoundingClientRect();
        return {left: r.left, top: r.top, width: r.width, height: r.height, w: c.width, h: c.height};
    });
    return {x: box.left + Math.ceil(x * box.width / box.w), y: box.top + Math.ceil(y * box.height / box.h)};
}

test('on a phone a tap clicks, a press held right-clicks, a drag moves the cursor and the row of keys types', async () => {
    // Each step's frame against the native program's after the same events.
    const steps = [
        ['{Enter}', async page => page.tap('#keys [data-key="Enter"]')],
        ['{click 40 71}', async page => {
            const at = await onScreen(page, 40, 71);
            await page.touchscreen.tap(at.x, at.y);
        }],
        ['{F8}', async page => page.tap('#keys [data-key="F8"]')],
        ['{click 40 71 right}', async page => {
            const at = await onScreen(page, 40, 71);
            await page.touchscreen.touchStart(at.x, at.y);
            await new Promise(resolve => setTimeout(resolve, 800));
            await page.touchscreen.touchEnd();
        }],
        ['{move 300 200}', async page => {
            const from = await onScreen(page, 100, 100), to = await onScreen(page, 300, 200);
            await page.touchscreen.touchStart(from.x, from.y);
            await page.touchscreen.touchMove((from.x + to.x) / 2, (from.y + to.y) / 2);
            await page.touchscreen.touchMove(to.x, to.y);
            await page.touchscreen.touchEnd();
        }],
        ['a-41{Enter}', async page => {
            await page.tap('#type');
            await page.keyboard.type('a-41');
            await page.keyboard.press('Enter');
        }],
    ];
    await withBrowser('phone-profile', async browser => {
        const page = await newTab(browser);
        await page.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true});
        await page.goto(origin + '/index.html');
        await started(page);
        assert.ok(await page.$eval('#keys', k => !k.hidden), 'no row of keys on a phone');
        let keys = '';
        for (const [i, [native_keys, act]] of steps.entries()) {
            keys += native_keys;
            const dir = freshDir('phone-' + i);
            native(dir, keys, [], path.join(dir, 'step.png'));
            await act(page);
            await settle(page);
            assertSameFrame(await frame(page), pngFrame(path.join(dir, 'step.png')));
        }
        // The screen stays whole above the row of keys.
        const [screen, row] = await Promise.all(['#screen', '#keys'].map(s => page.$eval(s, e => e.getBoundingClientRect().toJSON())));
        assert.ok(screen.bottom <= row.top + 1 && screen.width > 300, JSON.stringify({screen, row}));
    });
});

test('each example picked and downloaded again gives the design of a native s', async () => {
    const downloads = freshDir('examples-downloads');
    await withBrowser('examples-profile', async browser => {
        const page = await open(browser, '', downloads);
        await typeScript(page, '{Enter}');
        for (const example of fs.readdirSync(path.join(SOURCE, 'examples'))) {
            const dir = freshDir('example-' + example);
            native(dir, 'sout.orl{Enter}', [path.join(SOURCE, 'examples', example)]);
            const input = await page.$('#pick');
            await input.uploadFile(path.join(SOURCE, 'examples', example));
            await settle(page);
            const file = path.join(downloads, example + '.orl');
            fs.writeFileSync(file, await download(page, downloads));
            assertSameDesign(info(file), info(path.join(dir, 'out.orl')), example);
        }
        // A file that is no design: the command line's message, the design as it was.
        const last = await download(page, downloads);
        const junk = path.join(scratch, 'no-design.png');
        fs.writeFileSync(junk, Buffer.from('\x89PNG\r\n\x1a\n\0\0\0\rIHDR', 'latin1'));
        await (await page.$('#pick')).uploadFile(junk);
        await settle(page);
        await typeScript(page, '{Enter}');
        assert.ok((await download(page, downloads)).equals(last), 'the design changed');
    });
});

test('Esc ends the playback D as it does natively', async () => {
    const keys = 'D{Enter}{Esc}t';
    const dir = freshDir('playback');
    native(dir, keys, [path.join(SOURCE, 'examples', 'round-brilliant.txt')], path.join(dir, 'after.png'));
    await withBrowser('playback-profile', async browser => {
        const page = await open(browser, '?open=examples/round-brilliant.txt');
        await typeScript(page, 'D{Enter}', false);
        await new Promise(resolve => setTimeout(resolve, 1000));  // well into the playback
        await typeScript(page, '{Esc}', false);
        await typeScript(page, 't');
        assertSameFrame(await frame(page), pngFrame(path.join(dir, 'after.png')));
    });
});

test('a second tab keeps a backup of its own: after a reload, u in the first brings back its own design', async () => {
    const downloads = freshDir('tabs-downloads');
    const cuts = angle => 'a' + angle + '{Enter}i0{Enter}a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}';
    await withBrowser('tabs-profile', async browser => {
        const first = await open(browser, '', downloads);
        await typeScript(first, '{Enter}' + cuts(-41));
        const second = await open(browser, '', downloads);
        await typeScript(second, '{Enter}{Enter}' + cuts(-30) + 'Wsecond.txt{Enter}');
        const names = await second.evaluate(() => FS.readdir('/orlith'));
        assert.ok(names.includes('ORLITH-2.BAK'), 'the second tab has no backup of its own: ' + names);
        await first.bringToFront();
        await first.reload();
        await started(first);
        assert.ok((await first.evaluate(() => FS.readdir('/orlith'))).includes('second.txt'),
                  'the other tab\'s file is not there after a reload');
        await typeScript(first, '{Enter}u');
        const file = path.join(downloads, 'first.orl');
        fs.writeFileSync(file, await download(first, downloads));
        const kept = info(file);
        assert.strictEqual(kept.facet_count, 8);
        assert.ok(kept.facets.every(f => Math.abs(f.angle + 41) < 1e-6), 'undo loaded the other tab\'s design');
    });
});

test('a full storage quota is reported like a full disk, and the backup kept before stays', async () => {
    const downloads = freshDir('quota-downloads');
    await withBrowser('quota-profile', async browser => {
        const page = await open(browser, '', downloads);
        await typeScript(page, '{Enter}a-41{Enter}i0{Enter}a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}');
        await page.evaluate(() => {
            IDBObjectStore.prototype.put = () => {
                throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
            };
        });
        await typeScript(page, 'a35{Enter}i0{Enter}q0{Enter}1{Enter}0.05{Enter}y{Enter}');
        assert.match(await page.$eval('#note', n => n.textContent), /^DISK FULL\? .*ORLITH\.BAK/);
        await page.reload();
        await started(page);
        await typeScript(page, '{Enter}u');
        const file = path.join(downloads, 'kept.orl');
        fs.writeFileSync(file, await download(page, downloads));
        assert.strictEqual(info(file).facet_count, 8);
    });
});

test('without IndexedDB the page says once that designs last until it closes, and works on', async () => {
    await withBrowser('private-profile', async browser => {
        const page = await newTab(browser);
        await page.evaluateOnNewDocument(() => {
            Object.defineProperty(window, 'indexedDB', {value: undefined});
        });
        await page.goto(origin + '/index.html');
        await started(page);
        assert.strictEqual(await page.$eval('#note', n => n.textContent),
                           'Designs are kept only until this page closes');
        await typeScript(page, '{Enter}a-41{Enter}i0{Enter}');
        assert.ok((await page.evaluate(() => FS.readdir('/orlith'))).includes('ORLITH.BAK'));
    });
});
