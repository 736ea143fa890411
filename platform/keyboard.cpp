// ---- keyboard.cpp: PC key codes from the window or the key script -------------

#include "platform/host.h"

namespace {

// How long a wait for input sleeps when the window has no event; any event
// (a key, pointer motion) ends the sleep at once.
constexpr int IDLE_WAIT_MS = 10;

const ScriptItem* script_head()
{
    return host.next < host.script.size() ? &host.script[host.next] : nullptr;
}

void advance_clock_to(uint64_t ms)
{
    if (ms > host.virtual_ms)
        host.virtual_ms = ms;
}

// Splits an extended key into the 0 returned now and the scan code kept.
int deliver(int key)
{
    if (key < EXTENDED)
        return key;
    host.pending_scan = key - EXTENDED;
    return 0;
}

// A key waited for in a window: blocks until one is typed.
int typed_key()
{
    for (;;) {
        host_idle();
        end_if_window_gone();
        if (!host.typed.empty())
            break;
        if (!host.window)
            script_ended();  // no window, no script: no key can ever come
        window_wait(IDLE_WAIT_MS);
    }
    const int key = host.typed.front();
    host.typed.pop_front();
    return deliver(key);
}

// Writes the snapshots at the head of the script, advancing the clock to each.
void take_script_snapshots()
{
    for (const ScriptItem* item = script_head(); item && item->kind == SCRIPT_SNAP;
         item = script_head()) {
        advance_clock_to(item->release_ms);
        host.next++;
        write_snapshot(item->name);
    }
}

}  // namespace

bool key_waiting()
{
    if (host.pending_scan >= 0)
        return true;
    host_idle();
    end_if_window_gone();
    if (!host.scripted) {
        if (host.typed.empty() && host.window) {
            window_wait(IDLE_WAIT_MS);
            host_idle();
        }
        return !host.typed.empty();
    }
    for (;;) {
        take_script_snapshots();
        const ScriptItem* item = script_head();
        if (!item)
            script_ended();
        advance_clock_to(item->release_ms);
        if (item->kind == SCRIPT_KEY)
            return true;
        // A pointer item is for the mouse_read of the same polling loop; a
        // loop that never reads the mouse passes over it.
        if (++host.pointer_polls < 2)
            return false;
        host.pointer_polls = 0;
        host.pointer_x = item->x;
        host.pointer_y = item->y;
        host.next++;
    }
}

int read_key()
{
    if (host.pending_scan >= 0) {
        const int scan = host.pending_scan;
        host.pending_scan = -1;
        return scan;
    }
    if (!host.scripted)
        return typed_key();
    host_idle();
    end_if_window_gone();
    for (;;) {
        take_script_snapshots();
        const ScriptItem* item = script_head();
        if (!item)
            script_ended();
        advance_clock_to(item->release_ms);
        host.next++;
        if (item->kind == SCRIPT_KEY)
            return deliver(item->key);
        host.pointer_x = item->x;  // a click passed over by a key read is lost
        host.pointer_y = item->y;
    }
}

bool take_escape()
{
    operation_idle();
    if (host.escape_from_outside) {
        host.escape_from_outside = false;
        return true;
    }
    if (!host.scripted) {
        if (host.typed.empty())
            return false;
        const int key = host.typed.front();
        host.typed.pop_front();
        return key == KEY_ESC;
    }
    // Snapshots are no input: the check looks past them, and writes them
    // only when the Esc behind them is taken.
    size_t at = host.next;
    while (at < host.script.size() && host.script[at].kind == SCRIPT_SNAP)
        at++;
    const bool esc = at < host.script.size() && host.script[at].kind == SCRIPT_KEY &&
                     host.script[at].key == KEY_ESC &&
                     host.script[at].release_ms <= host.virtual_ms;
    if (esc) {
        take_script_snapshots();
        host.next++;
        return true;
    }
    host.virtual_ms++;
    return false;
}
