#!/usr/bin/python3
"""Time from a global key press on the X server to the overlay's WebSocket message: the
program runs with Ctrl+Alt+K bound to "clear"; the key is pressed 50 times through libxdo
(no process start in the measured time) and each time the "hide" message is awaited. Runs
on an X server of its own (Xvfb): scripts/test-env.sh bench/hotkey_latency.py build/release/groovra.
Prints "hotkey: median N ms"."""
import asyncio
import ctypes
import json
import os
import statistics
import sys
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, wait_for  # noqa: E402

ROUNDS = 50


def keyboard():
    xdo = ctypes.CDLL("libxdo.so.3")
    xdo.xdo_new.restype = ctypes.c_void_p
    xdo.xdo_new.argtypes = [ctypes.c_char_p]
    xdo.xdo_send_keysequence_window.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p, ctypes.c_uint]
    handle = xdo.xdo_new(None)
    check(handle, "cannot open the X display")
    return lambda keys: xdo.xdo_send_keysequence_window(handle, 0, keys, 0)


async def measure(app, press):
    times = []
    async with websockets.connect("ws://127.0.0.1:%d/ws" % app.port, open_timeout=5) as ws:
        loop = asyncio.get_running_loop()
        for _ in range(ROUNDS):
            # Whatever came before (the greeting, a late message) is not this round's.
            while True:
                try:
                    await asyncio.wait_for(ws.recv(), 0.1)
                except asyncio.TimeoutError:
                    break
            started = time.perf_counter()
            await loop.run_in_executor(None, press, b"ctrl+alt+k")
            while True:
                message = json.loads(await asyncio.wait_for(ws.recv(), 2.0))
                if message.get("type") == "hide":
                    times.append((time.perf_counter() - started) * 1000.0)
                    break
    return times


def main():
    check(len(sys.argv) > 1, "usage: hotkey_latency.py <groovra binary>")
    with XServer() as x:
        os.environ["DISPLAY"] = x.display
        times = run(sys.argv[1])
    times.sort()
    print("hotkey: median %.1f ms (p90 %.1f ms, max %.1f ms, %d presses)"
          % (statistics.median(times), times[int(len(times) * 0.9)], times[-1], len(times)))


def run(binary):
    home = Home({"port": free_port(), "deviceUID": "",
                 "shortcuts": {"enabled": True, "map": {"clear": {"keyCode": 40, "modifiers": 6144, "label": "K"}}}})
    app = Groovra(binary, home, {"QT_QPA_PLATFORM": "xcb"})
    try:
        wait_for(lambda: os.path.exists(os.path.join(home.support, "app.log")), 10, "the program")
        time.sleep(0.5)
        return asyncio.run(measure(app, keyboard()))
    finally:
        app.stop()
        home.remove()


main()
