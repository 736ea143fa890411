// The page around the program: the canvas in a 4:3 box, the page's events
// handed to the program (platform/web.cpp), the working folder kept in
// IndexedDB, the file picker and the downloads. Only Module and orlithPage
// (and the tests' orlith* functions) are the page's globals: the program's
// script declares names of its own.
(() => {
'use strict';

const WORK = '/orlith';                 // the program's working folder
const EXAMPLE = /^examples\/[A-Za-z0-9._-]+$/;  // what ?open= may name
const PAGE_OPEN = 1, PAGE_DOWNLOAD = 2;  // as PageRequestKind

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

let lastFrame = null;  // the RGBA bytes last drawn, before stretching, for the tests
let firstFrameAt = 0;  // performance.now() at the first frame

const orlithPage = window.orlithPage = {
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
            return lock && new Promise(() => {});
        });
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

// ---- events --------------------------------------------------------------------

function started() {
    return typeof Module.ccall === 'function' && Module.calledRun;
}

// Every event handed to the program is counted, so that the tests can wait
// until the program has taken them all and drawn what they did.
let sent = 0;
function send(name, types, args) {
    sent++;
    return Module.ccall(name, 'number', types, args);
}
let picking = 0;  // files picked and not yet handed over
window.orlithSettled = () => started() && !picking && Module.ccall('web_settled', 'number', [], []) === sent;

canvas.addEventListener('keydown', e => {
    if (!started() || e.ctrlKey || e.metaKey || e.altKey) return;
    if (Module.ccall('web_key', 'number', ['string'], [e.key])) {
        sent++;
        e.preventDefault();
    }
});
canvas.addEventListener('mousemove', e => {
    if (!started()) return;
    const box = canvas.getBoundingClientRect();
    send('web_pointer', ['number', 'number', 'number', 'number'], [Math.floor(e.clientX - box.left), Math.floor(e.clientY - box.top),
          Math.floor(box.width), Math.floor(box.height)]);
});
canvas.addEventListener('mouseleave', () => started() && send('web_pointer_left', [], []));
const BUTTON_BITS = [1, 4, 2];  // left, middle, right
for (const [type, down] of [['mousedown', 1], ['mouseup', 0]]) {
    canvas.addEventListener(type, e => {
        canvas.focus();
        if (started() && BUTTON_BITS[e.button]) send('web_button', ['number', 'number'], [BUTTON_BITS[e.button], down]);
        e.preventDefault();
    });
}
canvas.addEventListener('contextmenu', e => e.preventDefault());

// ---- the working folder in IndexedDB -----------------------------------------------

let kept = true;           // IndexedDB keeps the working folder
const waiting = new Set();  // paths written or removed and not yet kept
let writing = false;       // a transaction is under way
window.orlithKept = () => !writing && waiting.size === 0;

// Each file closed after writing, renamed or removed in the working folder is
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
    return typeof path === 'string' && path.startsWith(WORK + '/');
}

function watchWrites() {
    const close = FS.close, rename = FS.rename, unlink = FS.unlink;
    FS.close = function (stream) {
        const written = (stream.flags & 3) !== 0 && inWork(stream.path);
        const result = close.apply(this, arguments);
        if (written) keep(stream.path);
        return result;
    };
    FS.rename = function (from, to) {
        const result = rename.apply(this, arguments);
        for (const path of [from, to]) if (inWork(path)) keep(path);
        return result;
    };
    FS.unlink = function (path) {
        const result = unlink.apply(this, arguments);
        if (inWork(path)) keep(path);
        return result;
    };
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
        if (!error) return done();
        FS.unmount(WORK);
        inMemory();
    });
}

// ---- start -------------------------------------------------------------------

let openArgument = null;  // the file the program opens at start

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

// Before the program starts: its working folder, then the example it opens.
function prepare() {
    Module.addRunDependency('page');
    mountWork(() => fetchExample(() => {
        FS.chdir(WORK);
        watchWrites();
        Module.removeRunDependency('page');
    }));
}

const Module = window.Module = {
    canvas,
    preRun: [prepare],
    onRuntimeInitialized() {
        Module.callMain(openArgument ? [openArgument] : []);
        canvas.focus();
    },
    print: text => console.log(text),
    printErr: text => console.warn(text),
    onExit(status) {
        say(status === 0 ? 'Orlith has ended: reload the page to start it again'
                         : 'Orlith ended with status ' + status + ': reload the page to start it again');
    },
};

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
        keep(path);
        send('web_request', ['number', 'string'], [PAGE_OPEN, path]);
        canvas.focus();
    }).finally(() => picking--);
});
document.getElementById('download').addEventListener('click', () => {
    if (started()) send('web_request', ['number', 'string'], [PAGE_DOWNLOAD, '']);
    canvas.focus();
});
})();
