// The page around the program: the canvas in a 4:3 box, the page's events
// handed to the program (platform/web.cpp), the working folder kept in
// IndexedDB and handed to and from the program's own copy of it
// (platform/web/files.js), the file picker and the downloads. Only
// orlithPage and FS (and the tests' orlith* functions) are the page's
// globals: the program's script declares createOrlith.
(() => {
'use strict';

const WORK = '/orlith';                 // the program's working folder
const EXAMPLE = /^examples\/[A-Za-z0-9._-]+$/;  // what ?open= may name
const PAGE_OPEN = 1, PAGE_DOWNLOAD = 2, PAGE_LINK = 3;  // as PageRequestKind
const LINK_PREFIX = '#design=';
const LINK_MAX = 8000;  // characters of the address's fragment: what any browser and chat keeps whole

const canvas = document.getElementById('screen');
const note = document.getElementById('note');
const context = canvas.getContext('2d');

function say(text) {
    note.textContent = text;
}

// ---- the canvas ------------------------------------------------------------------

// The largest 4:3 box that fits the space beside the bar.
function fitBox() {
    const box = document.getElementById('box');
    const w = Math.max(1, Math.min(box.clientWidth, Math.floor(box.clientHeight * 4 / 3)));
    canvas.style.width = w + 'px';
    canvas.style.height = Math.floor(w * 3 / 4) + 'px';
}
window.addEventListener('resize', fitBox);
fitBox();

const viewCanvas = document.getElementById('face-up');
const viewContext = viewCanvas.getContext('2d');
const viewCaption = document.getElementById('view-caption');
let lastView = null;   // the face-up picture's RGBA bytes last drawn, for the tests
let lastFrame = null;  // the RGBA bytes last drawn, before stretching, for the tests
let firstFrameAt = 0;  // performance.now() at the first frame

const orlithPage = window.orlithPage = {
    requests: [],   // {kind, path} the program has not taken, oldest first
    unsaved: false, // the design holds work that Q would ask about
    present(bytes, width, height) {
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
        }
        lastFrame = {width, height, bytes};
        context.putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer), width, height), 0, 0);
        if (!firstFrameAt) firstFrameAt = performance.now();
    },
    // The lock on a backup's name in the working folder, held while the page
    // lives; answer(false) when another tab holds it.
    holdLock(name, answer) {
        if (!navigator.locks) return answer(true);
        navigator.locks.request('orlith ' + WORK + '/' + name, {ifAvailable: true}, lock => {
            answer(!!lock);
            return lock && new Promise(release => heldLocks.push(release));
        });
    },
    // The face-up view: its picture (RGBA, size pixels a side; null for
    // none) and the lines under it.
    showView(bytes, size, caption) {
        if (bytes) {
            viewContext.putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer), size, size), 0, 0);
        } else {
            viewContext.fillStyle = '#000';
            viewContext.fillRect(0, 0, viewCanvas.width, viewCanvas.height);
        }
        lastView = bytes;
        viewCaption.textContent = caption;
    },
    // The design as a text project: into the address, compressed.
    link(bytes) {
        if (!bytes.length) return say('Cannot make a link: the design has values out of range');
        packed(bytes).then(code => {
            if (LINK_PREFIX.length + code.length > LINK_MAX) return say('Too large for a link: download it instead');
            history.replaceState(null, '', location.pathname + location.search + LINK_PREFIX + code);
            say('The address is now a link to this design');
            if (navigator.clipboard) navigator.clipboard.writeText(location.href).catch(() => {});
        }, error => say('Cannot make a link: ' + error));
    },
    download(name, bytes) {
        const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
        const a = document.createElement('a');
        a.href = url;
        a.download = name;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    },
};

// For the tests: the frame as the program handed it over, and the moment the
// first one came.
window.orlithFrame = () => {
    if (!lastFrame) return null;
    let text = '';
    for (let i = 0; i < lastFrame.bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, lastFrame.bytes.subarray(i, i + 0x8000));
    return {width: lastFrame.width, height: lastFrame.height, rgba: btoa(text)};
};
window.orlithFirstFrame = () => firstFrameAt;
window.orlithView = () => lastView && btoa(Array.from(lastView, b => String.fromCharCode(b)).join(''));

// ---- events --------------------------------------------------------------------

function started() {
    return running && Module !== null && Module.calledRun;
}

// As PageEventKind in platform/web.cpp.
const EVENT_KEY = 0, EVENT_POINTER = 1, EVENT_LEFT = 2, EVENT_BUTTON_DOWN = 3, EVENT_BUTTON_UP = 4,
      EVENT_REQUEST = 5, EVENT_FILES = 6;
const HAND_OVER_AGAIN_MS = 4;  // how soon events the program's full ring refused go again

// Every event handed to the program is counted, so that the tests can wait
// until the program has taken them all and drawn what they did. The page's
// thread never waits for the program: what its ring cannot take yet the page
// holds, in order, and hands over later.
let sent = 0;
const held = [];    // events not yet in the program's ring, oldest first
let handing = 0;    // the timer that hands them over again
function handOver() {
    handing = 0;
    if (!running) return;  // what the ended program did not take goes with it
    let taken = 0;
    while (taken < held.length && Module._web_event(...held[taken])) taken++;
    held.splice(0, taken);
    if (held.length) handing = setTimeout(handOver, HAND_OVER_AGAIN_MS);
}
function send(kind, key = 0, x = 0, y = 0, boxW = 0, boxH = 0) {
    sent++;
    held.push([kind, key, x, y, boxW, boxH]);
    if (!handing) handOver();
}
let picking = 0;  // files picked and not yet handed over
window.orlithBusyMs = () => Module.ccall('web_last_busy_ms', 'number', [], []);
window.orlithSettled = () => started() && !picking && Module.ccall('web_settled', 'number', [], []) === sent;

// A request goes with its path to the page's list, which the program reads
// when it takes the request.
function request(kind, path) {
    orlithPage.requests.push({kind, path});
    send(EVENT_REQUEST);
}

// Of the keys held with Ctrl only Z and Y reach the program: its history's steps.
canvas.addEventListener('keydown', e => {
    const step = e.ctrlKey && !e.metaKey && !e.altKey && /^[zy]$/i.test(e.key);
    if (step) {
        if (sendKey('Ctrl+' + e.key.toUpperCase())) e.preventDefault();
        return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (sendKey(e.key)) e.preventDefault();
});
function pointTo(clientX, clientY) {
    const box = canvas.getBoundingClientRect();
    send(EVENT_POINTER, 0, Math.floor(clientX - box.left), Math.floor(clientY - box.top),
         Math.floor(box.width), Math.floor(box.height));
}
canvas.addEventListener('mousemove', e => started() && pointTo(e.clientX, e.clientY));
canvas.addEventListener('mouseleave', () => started() && send(EVENT_LEFT));
const BUTTON_BITS = [1, 4, 2];  // left, middle, right
for (const [type, kind] of [['mousedown', EVENT_BUTTON_DOWN], ['mouseup', EVENT_BUTTON_UP]]) {
    canvas.addEventListener(type, e => {
        canvas.focus();
        if (started() && BUTTON_BITS[e.button]) send(kind, BUTTON_BITS[e.button]);
        e.preventDefault();
    });
}
canvas.addEventListener('contextmenu', e => e.preventDefault());

// ---- touch -----------------------------------------------------------------------

// A tap is a left click, a press held a right click, a drag moves the cursor.
const LONG_PRESS_MS = 500;  // as long as a phone's own long press
const DRAG_SLOP_PX = 10;    // a finger's wobble during a tap
let touch = null;  // {x, y, dragged, pressed, timer} of the finger down, null for none

function click(button) {
    send(EVENT_BUTTON_DOWN, button);
    send(EVENT_BUTTON_UP, button);
}

canvas.addEventListener('touchstart', e => {
    e.preventDefault();  // no mouse events made up after it, no scrolling
    showKeys();
    if (!started() || e.touches.length !== 1) return;
    const t = e.touches[0];
    pointTo(t.clientX, t.clientY);
    touch = {x: t.clientX, y: t.clientY, dragged: false, pressed: false};
    touch.timer = setTimeout(() => {
        touch.pressed = true;
        click(BUTTON_BITS[2]);
    }, LONG_PRESS_MS);
}, {passive: false});
canvas.addEventListener('touchmove', e => {
    e.preventDefault();
    if (!touch || !started()) return;
    const t = e.touches[0];
    if (Math.hypot(t.clientX - touch.x, t.clientY - touch.y) > DRAG_SLOP_PX && !touch.pressed) {
        touch.dragged = true;
        clearTimeout(touch.timer);
    }
    if (touch.dragged) pointTo(t.clientX, t.clientY);
}, {passive: false});
for (const type of ['touchend', 'touchcancel']) {
    canvas.addEventListener(type, e => {
        e.preventDefault();
        if (!touch) return;
        clearTimeout(touch.timer);
        if (type === 'touchend' && started() && !touch.dragged && !touch.pressed) click(BUTTON_BITS[0]);
        touch = null;
    }, {passive: false});
}

// The row of keys a phone has not: each sends its key; the last opens the
// device's keyboard, whose typing goes to the program as keys.
const keysRow = document.getElementById('keys');
const typing = document.getElementById('typing');
function showKeys() {
    if (keysRow.hidden) {
        keysRow.hidden = false;
        fitBox();
    }
}
if (window.matchMedia && matchMedia('(pointer: coarse)').matches) showKeys();

function sendKey(name) {
    const key = started() ? Module.ccall('web_key_code', 'number', ['string'], [name]) : -1;
    if (key >= 0) send(EVENT_KEY, key);
    return key >= 0;
}
for (const b of keysRow.querySelectorAll('[data-key]')) {
    b.addEventListener('pointerdown', e => e.preventDefault());  // the focus stays where it was
    b.addEventListener('click', () => sendKey(b.dataset.key));
}
document.getElementById('type').addEventListener('click', () => typing.focus());
typing.addEventListener('input', () => {
    for (const ch of typing.value) sendKey(ch);
    typing.value = '';
});
// A device keyboard gives its letters as input, its Enter and Backspace as keys.
typing.addEventListener('keydown', e => {
    if (e.key.length > 1 && sendKey(e.key)) e.preventDefault();
});

// With the device's keyboard up the page is as tall as what it leaves.
if (window.visualViewport) {
    visualViewport.addEventListener('resize', () => {
        document.body.style.height = visualViewport.height + 'px';
        window.scrollTo(0, 0);
        fitBox();
    });
}

// ---- the working folder in IndexedDB -----------------------------------------------

let kept = true;           // IndexedDB keeps the working folder
const waiting = new Set();  // paths written or removed and not yet kept
let writing = false;       // a transaction is under way
// Nothing the program handed over waits to be taken, nothing taken to be kept.
window.orlithKept = () => !writing && waiting.size === 0 && !(Module && Module._web_files_pending());

// Each file of the working folder the program or the page changed is
// written through to IndexedDB at once, that file alone: the folder's whole
// tree written back would take away what another tab kept there meanwhile.
function keep(path) {
    if (!kept) return;
    waiting.add(path);
    if (writing) return;
    const IDBFS = FS.filesystems.IDBFS;
    const paths = [...waiting];
    waiting.clear();
    writing = true;
    const finish = error => {
        writing = false;
        if (error) {
            const full = error.name === 'QuotaExceededError' || /quota/i.test(String(error));
            say(full ? 'DISK FULL? The browser\'s storage is full: ' + paths.map(p => p.slice(WORK.length + 1)).join(', ')
                       + ' not kept; what was kept before stays'
                     : 'Cannot keep the working folder in this browser: ' + error);
        }
        if (waiting.size) keep([...waiting][0]);
    };
    IDBFS.getDB(WORK, (error, db) => {
        if (error) return finish(error);
        let transaction;
        try {
            transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
        } catch (e) {
            return finish(e);
        }
        const store = transaction.objectStore(IDBFS.DB_STORE_NAME);
        // One failure undoes the whole transaction: IndexedDB keeps what it had.
        let problem = null;
        const failed = error => {
            if (!error || problem) return;
            problem = error;
            try {
                transaction.abort();
            } catch (e) {
                // already ending
            }
        };
        transaction.oncomplete = () => finish(null);
        transaction.onabort = () => finish(problem || transaction.error || new Error('aborted'));
        for (const path of paths) {
            if (problem) break;
            if (FS.analyzePath(path).exists)
                IDBFS.loadLocalEntry(path, (e, entry) => e ? failed(e) : IDBFS.storeRemoteEntry(store, path, entry, failed));
            else
                IDBFS.removeRemoteEntry(store, path, failed);
        }
    });
}

function inWork(path) {
    return path.startsWith(WORK + '/');
}

// A file of the working folder written, renamed or removed: kept as it is
// now, and the list of files shown again.
function changed(path) {
    if (!inWork(path)) return;
    keep(path);
    showFilesSoon();
}

// The program's thread has files of its own: what it starts with, and what
// the page changes while it runs, it takes from here; what it changes it
// hands back, each file as it now is.
const changes = [];  // paths the page changed that the running program has not taken
function walk(path, into) {
    if (!FS.analyzePath(path).exists) return into;
    into.push(path);
    if (FS.isDir(FS.stat(path).mode)) {
        for (const name of FS.readdir(path))
            if (name !== '.' && name !== '..') walk(path + '/' + name, into);
    }
    return into;
}
// The working folder first, then the design a link or an address named.
orlithPage.startingFiles = () => {
    changes.length = 0;
    return walk(WORK, []).concat(walk('/examples', []), walk('/link', []));
};
orlithPage.takeChanges = () => changes.splice(0);
orlithPage.changedByProgram = paths => paths.forEach(changed);
function changedByPage(path) {
    changed(path);
    if (!running) return;
    changes.push(path);
    send(EVENT_FILES);
}

// Files the page's program made before it set a file mask were kept with no
// permissions at all: it could neither read them again nor write over them.
function mendModes() {
    for (const name of FS.readdir(WORK)) {
        const path = WORK + '/' + name;
        const mode = FS.stat(path).mode;
        if (FS.isFile(mode) && (mode & 0o777) === 0) {
            FS.chmod(path, 0o644);
            keep(path);
        }
    }
}

// Without persistence the browser may clear the folder when it runs short of
// space; the page asks for it once and says what it got.
function askToPersist() {
    if (!navigator.storage || !navigator.storage.persist) return;
    navigator.storage.persist().then(persistent => {
        if (!note.textContent)
            say(persistent ? 'Designs are kept in this browser for good'
                           : 'Designs are kept in this browser until it needs the space');
    }, () => {});
}

// The working folder read back from IndexedDB; without IndexedDB (a private
// window) it lives in memory, said once.
function mountWork(done) {
    FS.mkdir(WORK);
    const inMemory = () => {
        kept = false;
        say('Designs are kept only until this page closes');
        done();
    };
    if (typeof indexedDB === 'undefined' || !indexedDB) return inMemory();
    FS.mount(FS.filesystems.IDBFS, {}, WORK);
    FS.syncfs(true, error => {
        if (error) {
            FS.unmount(WORK);
            return inMemory();
        }
        mendModes();
        askToPersist();
        done();
    });
}

// ---- links to a design ---------------------------------------------------------

function streamed(bytes, transform) {
    return new Response(new Blob([bytes]).stream().pipeThrough(transform)).arrayBuffer().then(b => new Uint8Array(b));
}

// Bytes deflated, in the URL-safe base64 alphabet without padding.
function packed(bytes) {
    return streamed(bytes, new CompressionStream('deflate-raw')).then(deflated => {
        let text = '';
        for (let i = 0; i < deflated.length; i += 0x8000)
            text += String.fromCharCode.apply(null, deflated.subarray(i, i + 0x8000));
        return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    });
}

function unpacked(code) {
    const text = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
    return streamed(Uint8Array.from(text, c => c.charCodeAt(0)), new DecompressionStream('deflate-raw'));
}

// A link's design is written outside the working folder and opened as the
// command line opens a file: s asks for a name, as for any text project.
const LINKED = '/link/design.txt';
function readLink(done) {
    if (!location.hash.startsWith(LINK_PREFIX)) return done(false);
    let bytes;
    try {
        bytes = unpacked(location.hash.slice(LINK_PREFIX.length));
    } catch (e) {
        bytes = Promise.reject(e);
    }
    bytes.then(text => {
        FS.mkdirTree('/link');
        FS.writeFile(LINKED, text);
        openArgument = LINKED;
        done(true);
    }, () => {
        say('This link holds no design');
        done(false);
    });
}

// A link pasted into this tab's address opens its design in a new start.
window.addEventListener('hashchange', () => {
    if (location.hash.startsWith(LINK_PREFIX)) location.reload();
});

// ---- start -------------------------------------------------------------------

let openArgument = null;  // the file the program opens at start

let firstStart = true;     // the address names what the first program opens

function fetchExample(done) {
    const name = new URLSearchParams(location.search).get('open');
    if (!name) return done();
    if (!EXAMPLE.test(name)) {
        say('Not a shipped example: ' + name);
        return done();
    }
    fetch(name).then(r => r.ok ? r.arrayBuffer() : Promise.reject(r.status)).then(bytes => {
        FS.mkdir('/examples');
        FS.writeFile('/' + name, new Uint8Array(bytes));
        openArgument = '/' + name;
    }).catch(() => say('Cannot fetch ' + name)).finally(done);
}

// Before the program starts: its working folder, then the design a link
// holds, or else the example it opens (the first program only).
function prepare() {
    Module.addRunDependency('page');
    const ready = () => {
        FS.chdir(WORK);
        Module.removeRunDependency('page');
    };
    const first = firstStart;
    firstStart = false;
    mountWork(() => first ? readLink(linked => linked ? ready() : fetchExample(ready)) : ready());
}

// The running program's module and its file system (also window.FS, for
// the tests); a program that ended is dropped, and Start again makes another
// with the same working folder.
let Module = null, FS = null;
let running = false;
const heldLocks = [];  // releases of the Web Locks the running program holds

function startProgram() {
    running = true;
    startAgain.hidden = true;
    sent = 0;
    const module = {
        canvas,
        preRun: [() => {
            Module = module;
            FS = window.FS = module.FS;
            prepare();
        }],
        onRuntimeInitialized() {
            module.callMain(openArgument ? [openArgument] : []);
            openArgument = null;
            canvas.focus();
        },
        print: text => console.log(text),
        printErr: text => console.warn(text),
        onExit: ended,
    };
    createOrlith(module);
}

// The program has ended: its events and requests go with it, its locks are
// let go for the next, and the page offers to start it again.
function ended(status) {
    running = false;
    held.length = 0;
    orlithPage.requests.length = 0;
    orlithPage.unsaved = false;
    heldLocks.splice(0).forEach(release => release());
    say(status === 0 ? 'Orlith has ended' : 'Orlith ended with status ' + status);
    startAgain.hidden = false;
    startAgain.focus();
}

const startAgain = document.getElementById('again');
startAgain.addEventListener('click', function again() {
    // What the last program wrote is kept before the next reads the folder.
    if (!window.orlithKept()) return setTimeout(again, 10);
    if (!running) startProgram();
});

window.addEventListener('beforeunload', e => {
    if (running && orlithPage.unsaved) {
        e.preventDefault();
        e.returnValue = '';
    }
});

// ---- beside the canvas ----------------------------------------------------------------

// A file picked lands in the working folder, under its own name unless a
// file has that name there already.
function freeName(name) {
    const dot = name.lastIndexOf('.');
    const stem = dot > 0 ? name.slice(0, dot) : name, ext = dot > 0 ? name.slice(dot) : '';
    for (let n = 1; ; n++) {
        const path = WORK + '/' + (n === 1 ? name : stem + '-' + n + ext);
        if (!FS.analyzePath(path).exists) return path;
    }
}

// The Files panel: the working folder's files, each to download or delete.
const filesButton = document.getElementById('files-button');
const filesPanel = document.getElementById('files');
const fileList = document.getElementById('file-list');
let showing = 0;  // the timer that lists the files again

function showFilesSoon() {
    if (!filesPanel.hidden && !showing) showing = setTimeout(showFiles, 50);
}

function button(text, data, name, action) {
    const b = document.createElement('button');
    b.textContent = text;
    b.dataset[data] = name;
    b.addEventListener('click', action);
    return b;
}

function showFiles() {
    showing = 0;
    if (!FS) return;
    const rows = [];
    for (const name of FS.readdir(WORK).sort()) {
        const path = WORK + '/' + name;
        const info = FS.stat(path);
        if (!FS.isFile(info.mode)) continue;
        const row = document.createElement('tr');
        const cells = [name, info.size + ' bytes'].map((text, i) => {
            const cell = document.createElement('td');
            cell.textContent = text;
            if (i === 1) cell.className = 'size';
            return cell;
        });
        const actions = document.createElement('td');
        actions.append(button('Download', 'download', name, () => orlithPage.download(name, FS.readFile(path))),
                       button('Delete', 'delete', name, () => {
                           if (confirm('Delete ' + name + ' from the page\'s folder?')) {
                               FS.unlink(path);
                               changedByPage(path);
                               showFiles();
                           }
                       }));
        row.append(...cells, actions);
        rows.push(row);
    }
    fileList.replaceChildren(...rows);
}

filesButton.addEventListener('click', () => {
    filesPanel.hidden = !filesPanel.hidden;
    filesButton.setAttribute('aria-expanded', String(!filesPanel.hidden));
    if (!filesPanel.hidden) showFiles();
    fitBox();
});

const pick = document.getElementById('pick');
document.getElementById('open').addEventListener('click', () => pick.click());
pick.addEventListener('change', () => {
    const file = pick.files[0];
    pick.value = '';
    if (!file || !started()) return;
    picking++;
    file.arrayBuffer().then(bytes => {
        const path = freeName(file.name.replace(/[\/\0]/g, '_') || 'design');
        FS.writeFile(path, new Uint8Array(bytes));
        changedByPage(path);
        request(PAGE_OPEN, path);
        canvas.focus();
    }).finally(() => picking--);
});
document.getElementById('link').addEventListener('click', () => {
    if (started()) request(PAGE_LINK, '');
    canvas.focus();
});
document.getElementById('download').addEventListener('click', () => {
    if (started()) request(PAGE_DOWNLOAD, '');
    canvas.focus();
});
// ---- isolated, then loaded --------------------------------------------------

// The program's threads want the page isolated across origins. Where the
// server does not send the headers for it, the page's service worker adds
// them: the page installs it and reloads once under it. The worker also
// keeps the page for use without a network.
const RELOADED = 'orlith-reloaded-for-isolation';
function boot() {
    const workers = 'serviceWorker' in navigator ? navigator.serviceWorker : null;
    const registered = workers ? workers.register('service-worker.js') : Promise.reject(new Error('none'));
    if (window.crossOriginIsolated) {
        registered.catch(() => {});  // the page runs on, without its offline copy
        sessionStorage.removeItem(RELOADED);
        const script = document.createElement('script');
        script.src = 'orlith.js';
        script.onload = startProgram;
        script.onerror = () => say('Cannot load orlith.js from this server');
        return document.body.appendChild(script);
    }
    const cannot = () => say('This page runs only from a web server, over HTTPS or on localhost: ' +
                             'the browser gives it no threads here');
    if (sessionStorage.getItem(RELOADED)) return cannot();
    registered.then(registration => {
        // A worker that fails to install never becomes ready.
        const installing = registration.installing;
        if (installing) installing.addEventListener('statechange', () => installing.state === 'redundant' && cannot());
        return workers.ready;
    }).then(() => {
        sessionStorage.setItem(RELOADED, '1');
        location.reload();
    }, cannot);
}
boot();
})();
