// The program's files in its own thread's memory. The program runs on a
// thread of its own (platform/web.cpp); were its file calls made on the
// page's thread, which keeps the folder in IndexedDB, each would wait for
// that thread and for whatever it is doing meanwhile (a frame, a write to
// IndexedDB). So every thread keeps its own files: the page hands each file
// to the program once, when the program starts or when the page puts a file
// in the folder or takes one out, and the program hands each file it writes,
// renames or removes back once, without waiting, as a packed copy in the
// shared memory. The page keeps what it is handed (platform/web/page.js).

// Every call on a path or a descriptor runs on the thread that makes it.
(() => {
    const own = {};
    for (const name of Object.keys(LibraryManager.library)) {
        if (/^(__syscall_|fd_|_mmap_js$|_munmap_js$|_msync_js$)/.test(name) &&
            LibraryManager.library[name + '__proxy'] === 'sync')
            own[name + '__proxy'] = false;
    }
    mergeInto(LibraryManager.library, own);
})();

mergeInto(LibraryManager.library, {
    $handedFiles__deps: ['malloc', 'free', '$PATH', '$MEMFS'],
    $handedFiles: {
        watching: false,  // the program's thread hands over what it changes
        // The packed form: the number of files, then for each the length
        // and UTF-8 bytes of its path, its mode (0 for a file that is gone),
        // its time of change (ms) and the length and bytes of its contents.
        pack: function(entries) {
            const encoder = new TextEncoder();
            const paths = entries.map(e => encoder.encode(e.path));
            let size = 4;
            entries.forEach((e, i) => size += 4 + paths[i].length + 4 + 8 + 4 + e.bytes.length);
            const packed = new Uint8Array(size);
            const view = new DataView(packed.buffer);
            view.setUint32(0, entries.length, true);
            let at = 4;
            entries.forEach((e, i) => {
                view.setUint32(at, paths[i].length, true);
                packed.set(paths[i], at + 4);
                at += 4 + paths[i].length;
                view.setUint32(at, e.mode, true);
                view.setFloat64(at + 4, e.mtime, true);
                view.setUint32(at + 12, e.bytes.length, true);
                packed.set(e.bytes, at + 16);
                at += 16 + e.bytes.length;
            });
            const pointer = _malloc(4 + size);
            HEAPU32[pointer >> 2] = size;
            HEAPU8.set(packed, pointer + 4);
            return pointer;
        },
        // The files packed at pointer, which is freed.
        unpack: function(pointer) {
            const packed = HEAPU8.slice(pointer + 4, pointer + 4 + HEAPU32[pointer >> 2]);
            _free(pointer);
            const view = new DataView(packed.buffer);
            const decoder = new TextDecoder();
            const entries = [];
            let at = 4;
            for (let n = view.getUint32(0, true); n > 0; n--) {
                const length = view.getUint32(at, true);
                const path = decoder.decode(packed.subarray(at + 4, at + 4 + length));
                at += 4 + length;
                const size = view.getUint32(at + 12, true);
                entries.push({path, mode: view.getUint32(at, true), mtime: view.getFloat64(at + 4, true),
                              bytes: packed.subarray(at + 16, at + 16 + size)});
                at += 16 + size;
            }
            return entries;
        },
        // The file at path in this thread's files as an entry: a folder
        // with no contents, a file with them, or a file that is gone. Its
        // bytes are read whatever its permissions say.
        entry: function(path) {
            const found = FS.analyzePath(path);
            if (!found.exists) return {path, mode: 0, mtime: 0, bytes: new Uint8Array(0)};
            const node = found.object;
            const bytes = FS.isFile(node.mode) ? MEMFS.getFileDataAsTypedArray(node) : new Uint8Array(0);
            return {path, mode: node.mode, mtime: node.timestamp, bytes};
        },
        // An entry put in this thread's files as it came; false where there
        // was nothing to remove.
        place: function(e) {
            const found = FS.analyzePath(e.path);
            if (!e.mode) {
                if (!found.exists || FS.isDir(found.object.mode)) return false;
                FS.unlink(e.path);
                return true;
            }
            if (FS.isDir(e.mode)) {
                if (!found.exists) FS.mkdirTree(e.path);
            } else if (FS.isFile(e.mode)) {
                if (found.exists) FS.unlink(e.path);
                FS.mkdirTree(PATH.dirname(e.path));
                FS.writeFile(e.path, e.bytes);
            } else {
                return false;  // no devices or links come over
            }
            FS.chmod(e.path, e.mode & 0o7777);
            FS.utime(e.path, e.mtime, e.mtime);
            return true;
        },
        // Each entry placed that can be: one that cannot (a file where a
        // folder is) is left out and said. The paths that changed.
        placeAll: function(entries) {
            return entries.filter(e => {
                try {
                    return handedFiles.place(e);
                } catch (error) {
                    err('orlith: ' + e.path + ' not handed over: ' + error.message);
                    return false;
                }
            }).map(e => e.path);
        },
    },

    // ---- on the page's thread ------------------------------------------------

    // The files the program starts with (start 1), or those the page has
    // changed since it last asked: packed for the program's thread. The
    // first of those it starts with is its working folder.
    orlith_page_files__proxy: 'sync',
    orlith_page_files__deps: ['$handedFiles'],
    orlith_page_files: function(start) {
        return handedFiles.pack((start ? orlithPage.startingFiles() : orlithPage.takeChanges()).map(handedFiles.entry));
    },

    // What the program wrote, renamed or removed, packed, for the page to
    // keep; on_their_way counts the hand-overs the page has not taken yet.
    orlith_files_to_page__proxy: 'async',
    orlith_files_to_page__deps: ['$handedFiles'],
    orlith_files_to_page: function(pointer, on_their_way) {
        try {
            orlithPage.changedByProgram(handedFiles.placeAll(handedFiles.unpack(pointer)));
        } finally {
            Atomics.sub(HEAP32, on_their_way >> 2, 1);
        }
    },

    // ---- on the program's thread ---------------------------------------------

    // Takes the page's files: at the start (start 1) those it starts with,
    // into a file system that is then set up as the page's own is, with a
    // watch on what the program changes in its working folder; later the
    // files the page has changed since. on_their_way: as above.
    orlith_take_files__deps: ['orlith_page_files', '$handedFiles', '$watchProgram'],
    orlith_take_files: function(start, on_their_way) {
        const entries = handedFiles.unpack(_orlith_page_files(start));
        const watching = handedFiles.watching;
        handedFiles.watching = false;  // what the page handed is the page's already
        handedFiles.placeAll(entries);
        handedFiles.watching = watching;
        if (!start || !entries.length) return;
        FS.init();
        FS.ignorePermissions = false;
        FS.chdir(entries[0].path);
        watchProgram(entries[0].path + '/', on_their_way);
    },
    $watchProgram__deps: ['$handedFiles', 'orlith_files_to_page'],
    $watchProgram: function(folder, on_their_way) {
        // The program's temporary files (files/output_file.cpp) reach the
        // page only under the name they are renamed to.
        const PARTIAL = /\.partial-[^/]{6}$/;
        const O_CREAT = 64, O_TRUNC = 512;
        // What cannot be handed over is said; the program's own call stands.
        const hand = paths => {
            try {
                const packed = handedFiles.pack(paths.map(handedFiles.entry));
                Atomics.add(HEAP32, on_their_way >> 2, 1);
                _orlith_files_to_page(packed, on_their_way);
            } catch (error) {
                err('orlith: ' + paths.join(', ') + ' not handed to the page: ' + error.message);
            }
        };
        // A path as the folder's files are named: its folder's links and dots resolved.
        const named = path => {
            const parent = FS.lookupPath(PATH.dirname(path), {follow: true}).node;
            return PATH.join2(FS.getPath(parent), PATH.basename(path));
        };
        const kept = path => handedFiles.watching && path.startsWith(folder);
        const open = FS.open, write = FS.write, ftruncate = FS.ftruncate, close = FS.close,
              rename = FS.rename, unlink = FS.unlink;
        FS.open = function(path, flags) {
            const stream = open.apply(this, arguments);
            if (typeof flags == 'number' && (flags & (O_CREAT | O_TRUNC))) stream.changed = true;
            return stream;
        };
        FS.write = function(stream) {
            stream.changed = true;
            return write.apply(this, arguments);
        };
        FS.ftruncate = function(fd) {
            const result = ftruncate.apply(this, arguments);
            FS.getStream(fd).changed = true;
            return result;
        };
        // A file closed after a change goes as it is, where it still has the
        // name it was opened by.
        FS.close = function(stream) {
            const path = stream.path, changed = stream.changed, node = stream.node;
            const result = close.apply(this, arguments);
            if (changed && kept(path) && !PARTIAL.test(path) && FS.analyzePath(path).object === node)
                hand([path]);
            return result;
        };
        FS.rename = (from, to) => {
            const paths = [named(from), named(to)];
            rename(from, to);
            const changed = paths.filter(kept);
            if (changed.length) hand(changed);
        };
        FS.unlink = path => {
            const full = named(path);
            unlink(path);
            if (kept(full)) hand([full]);
        };
        handedFiles.watching = true;
    },
});
