"""The program's processes and their memory, read from /proc: the web engine processes below
it, their kind, and the program's private memory and PSS."""
import ctypes
import os
import time

from groovra_run import check


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    out, queue = [], [pid]
    while queue:
        p = queue.pop()
        for c in children.get(p, []):
            out.append(c)
            queue.append(c)
    return out


def command(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def engine_processes(pid):
    return [p for p in descendants(pid) if "QtWebEngineProcess" in command(p)]


def renderers(pid):
    """The web engine's page processes below the program."""
    return [p for p in engine_processes(pid) if "--type=renderer" in command(p)]


def _rollup(pid, fields):
    total = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                name = line.split(":", 1)[0]
                if name in fields:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kb(pid):
    """Pss of the program and every process below it."""
    return sum(_rollup(p, ("Pss",)) for p in [pid] + descendants(pid))


def private_kb(pid):
    """Memory of the program's own process that no other process shares (its USS)."""
    return _rollup(pid, ("Private_Clean", "Private_Dirty"))


def private_dirty_kb(pid):
    """The part of it that was written to (heap and the like), not pages of program files."""
    return _rollup(pid, ("Private_Dirty",))


def tree_private_dirty_kb(pid):
    """The same for the program and every process below it: the memory they hold of their own,
    whoever else maps the same program files."""
    return sum(_rollup(p, ("Private_Dirty",)) for p in [pid] + descendants(pid))


def settled(read, pid, readings=2, spread=0.02):
    """The last of `readings` readings half a second apart when they differ by under `spread`
    of it, else None."""
    values = [read(pid)]
    for _ in range(readings - 1):
        time.sleep(0.5)
        values.append(read(pid))
    return values[-1] if max(values) - min(values) < values[-1] * spread else None


def close_window(display, window):
    """Asks the window to close, as a window manager's close button does."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    d = x11.XOpenDisplay(display.encode())
    check(d, "cannot open %s" % display)
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(window)
    event.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(d, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(d)
    x11.XCloseDisplay(d)
