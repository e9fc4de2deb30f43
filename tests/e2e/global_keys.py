#!/usr/bin/python3
"""Global keys on the test X server: a user shortcut hides the overlay from any window, with
Num Lock off and on; the pause key flips detection once however long it is held; a second
program cannot take a key the first holds; a changed shortcut lets the old keys go. Without
an X display, or in a Wayland session without the desktop portal, the program runs and says
once that global shortcuts are not available."""
import asyncio
import ctypes
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, wait_for  # noqa: E402

CTRL_ALT_K = {"keyCode": 40, "modifiers": 4096 + 2048, "label": "\u2303\u2325K"}
CTRL_ALT_J = {"keyCode": 38, "modifiers": 4096 + 2048, "label": "\u2303\u2325J"}


def settings(clear=CTRL_ALT_K):
    return {"port": free_port(), "deviceUID": "", "hotkeyEnabled": True,
            "shortcuts": {"enabled": True, "map": {"clear": clear}}}


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def num_lock_on():
    """The Num Lock indicator of the X server's keyboard."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XkbGetNamedIndicator.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.c_void_p, ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    try:
        state = ctypes.c_int(0)
        found = x11.XkbGetNamedIndicator(display, x11.XInternAtom(display, b"Num Lock", 0), None,
                                         ctypes.byref(state), None, None)
        check(found, "the X server has no Num Lock indicator")
        return bool(state.value)
    finally:
        x11.XCloseDisplay(display)


async def messages_after(app, action, seconds, path="/ws"):
    """The messages a WebSocket client gets within `seconds` of `action()`."""
    got = []
    async with websockets.connect("ws://127.0.0.1:%d%s" % (app.port, path), open_timeout=5) as ws:
        await greeted(ws)
        await asyncio.get_running_loop().run_in_executor(None, action)
        started = time.time()
        deadline = started + seconds
        while time.time() < deadline:
            try:
                message = json.loads(await asyncio.wait_for(ws.recv(), max(0.01, deadline - time.time())))
            except asyncio.TimeoutError:
                break
            got.append((time.time() - started, message))
    return got


async def greeted(ws):
    """Reads the greeting a new client gets (config or state, and what follows it at once)."""
    await asyncio.wait_for(ws.recv(), 10)
    while True:
        try:
            await asyncio.wait_for(ws.recv(), 0.2)
        except asyncio.TimeoutError:
            return


def hides(app, keys, seconds=1.0):
    got = asyncio.run(messages_after(app, lambda: xdotool("key", keys), seconds))
    return [t for t, m in got if m.get("type") == "hide"]


def program(binary, home, **env):
    return Groovra(binary, home, dict({"QT_QPA_PLATFORM": "xcb"}, **env))


def log_lines(home, text):
    try:
        return [line for line in home.read("app.log").splitlines() if text in line]
    except OSError:
        return []


def taken(app, keys):
    """Waits until the program has taken `keys`: pressed until it hides the overlay."""
    wait_for(lambda: hides(app, keys, 0.5), 10, "%s taken by the program" % keys)


def user_shortcut(binary):
    home = Home(settings())
    app = program(binary, home)
    try:
        taken(app, "ctrl+alt+k")
        check(not num_lock_on(), "Num Lock is on before the test")
        for lock in (False, True):
            if lock:
                xdotool("key", "Num_Lock")
                check(num_lock_on(), "Num Lock did not come on")
            try:
                times = hides(app, "ctrl+alt+k")
                check(len(times) == 1 and times[0] < 1.0,
                      "Ctrl+Alt+K with Num Lock %s: hides at %r" % ("on" if lock else "off", times))
            finally:
                if lock:
                    xdotool("key", "Num_Lock")
        check(hides(app, "ctrl+k", 0.5) == [], "Ctrl+K alone hid the overlay")
        # xdotool binds a symbol the keyboard map lacks to a spare key for a moment: the map
        # changes twice, and the keys are taken again on the map that results.
        xdotool("key", "Cyrillic_ya")
        taken(app, "ctrl+alt+k")
        check(len(hides(app, "ctrl+alt+k")) == 1, "Ctrl+Alt+K after the keyboard map changed")
        pause_key(app)
        second_program(binary, app)
    finally:
        app.stop()
        home.remove()


def pause_key(app):
    """Ctrl+Alt+Super+P held for a second flips listening once."""
    def listening():
        status, body = app.get("/api/state", key=app.key)
        check(status == 200, "state answered %d" % status)
        return json.loads(body)["listening"]

    before = listening()

    def hold():
        xdotool("keydown", "ctrl+alt+super+p")
        time.sleep(1.0)
        xdotool("keyup", "ctrl+alt+super+p")

    got = asyncio.run(messages_after(app, hold, 2.0, "/ws?k=" + app.key))
    seen = [m["listening"] for _, m in got if m.get("type") == "state" and "listening" in m]
    flips = sum(1 for a, b in zip([before] + seen, seen) if a != b)
    check(flips == 1, "holding the pause key flipped listening %d times (%r)" % (flips, seen))
    check(listening() is (not before), "listening did not flip")
    xdotool("key", "ctrl+alt+super+p")
    wait_for(lambda: listening() is before, 2, "the pause key to flip listening back")


def second_program(binary, first):
    """A second program with the same key says it could not take it; the key stays the first's."""
    home = Home(settings())
    second = program(binary, home)
    try:
        wait_for(lambda: log_lines(home, "for clear not registered"), 10, "the second program's failed grab")
        line = log_lines(home, "for clear not registered")[0]
        check("Ctrl+Alt+K" in line and "another program" in line, "failed grab line: %r" % line)
        on_second = []

        def press():
            xdotool("key", "ctrl+alt+k")

        async def both():
            async with websockets.connect("ws://127.0.0.1:%d/ws" % second.port, open_timeout=5) as ws:
                await greeted(ws)
                got = await messages_after(first, press, 1.0)
                while True:
                    try:
                        on_second.append(json.loads(await asyncio.wait_for(ws.recv(), 0.3)))
                    except asyncio.TimeoutError:
                        break
                return got

        got = asyncio.run(both())
        check([m for _, m in got if m.get("type") == "hide"], "the first program lost its key")
        check(not [m for m in on_second if m.get("type") == "hide"], "the second program acted on the key")
    finally:
        second.stop()
        home.remove()


def changed_shortcut(binary):
    """Clear moves from Ctrl+Alt+K to Ctrl+Alt+J through a settings import at run time."""
    home = Home(settings())
    fd, path = tempfile.mkstemp(suffix=".json")
    with os.fdopen(fd, "w") as f:
        json.dump({"shortcuts": {"enabled": True, "map": {"clear": CTRL_ALT_J}}}, f)
    app = program(binary, home, GROOVRA_TEST_SETTINGS_IMPORT=path)
    try:
        taken(app, "ctrl+alt+k")
        check(len(hides(app, "ctrl+alt+k")) == 1, "Ctrl+Alt+K before the change")
        app.proc.send_signal(signal.SIGUSR1)
        wait_for(lambda: '"keyCode": 38' in home.read("settings.json"), 5, "the imported settings")
        taken(app, "ctrl+alt+j")
        check(hides(app, "ctrl+alt+k", 0.7) == [], "the old key still hides")
        check(len(hides(app, "ctrl+alt+j")) == 1, "the new key does not hide")
    finally:
        app.stop()
        home.remove()
        os.remove(path)


def unavailable(binary):
    """Offscreen, and on an X display of a Wayland session (whose grabs through XWayland would
    fire only with a Groovra window in front), with no desktop portal: the program runs, says
    once that global shortcuts are not available, and takes no key."""
    for env in ({"QT_QPA_PLATFORM": "offscreen"}, {"XDG_SESSION_TYPE": "wayland"}):
        home = Home(settings())
        app = program(binary, home, **env)
        try:
            wait_for(lambda: log_lines(home, "Global shortcuts are not available"), 10, "the unavailable line %r" % env)
            status, _ = app.get("/api/state", key=app.key)
            check(status == 200, "the program does not answer with %r" % env)
            lines = log_lines(home, "Global shortcuts are not available")
            check(len(lines) == 1, "the unavailable line %d times with %r" % (len(lines), env))
            check(not log_lines(home, "not registered"), "per-key lines where no key can be had")
            if "XDG_SESSION_TYPE" in env:
                check(hides(app, "ctrl+alt+k", 0.7) == [], "an X11 grab in a Wayland session")
        finally:
            app.stop()
            home.remove()


def main():
    binary = sys.argv[1]
    # An X server of our own: the other tests' programs hold the pause key on the shared one.
    with XServer() as x:
        os.environ["DISPLAY"] = x.display
        user_shortcut(binary)
        changed_shortcut(binary)
        unavailable(binary)
    print("ok: global keys hide, pause once per press, stay with their first holder and follow the settings")


main()
