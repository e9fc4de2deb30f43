#!/usr/bin/python3
"""Audio supervision on the built program over a sound server: silence reads as quiet, a tone
is metered, an input that disappears is reported and reopened when it returns, and pausing
from the control API reaches a control page in the next state message."""
import asyncio
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, SoundInput, check, free_port, wait_for, write_wav  # noqa: E402

RATE = 48000
AMPLITUDE = 0.5
EXPECTED_DB = 20 * math.log10(AMPLITUDE / math.sqrt(2))  # RMS of a sine: -9.03 dBFS
DISCONNECTED = " is disconnected. Waiting for it."


def state(app):
    status, body = app.get("/api/state", key=app.key)
    check(status == 200, "GET /api/state answered %d" % status)
    return json.loads(body)


def timed(app, predicate, seconds, what):
    """Seconds until the state satisfies the predicate."""
    started = time.time()
    wait_for(lambda: predicate(state(app)), seconds, what)
    return time.time() - started


async def next_state(ws, timeout=2.0):
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), timeout))
        if message.get("type") == "state":
            return message


async def pause_reaches_the_page(app):
    async with websockets.connect("ws://127.0.0.1:%d/ws?k=%s" % (app.port, app.key), open_timeout=5) as ws:
        first = await next_state(ws)
        check(first["listening"] is True, "listening at the start: %r" % first["listening"])
        seen = []
        for expected in (False, True):
            # Right after a state (an unchanged one comes again after two quiet seconds), so
            # that the next message is the answer to our request.
            await next_state(ws, 3.0)
            status, body = await asyncio.to_thread(app.get, "/api/do/pause", app.key)
            check(status == 200 and json.loads(body) == {"ok": True}, "pause answered %d %r" % (status, body))
            after = await next_state(ws, 0.4)
            check(after["listening"] is expected, "next state after pause: listening %r" % after["listening"])
            seen.append(after["status"])
        check(seen[0] == "paused", "status while paused: %r" % seen[0])
        check(seen[1] != "paused", "status after resuming: %r" % seen[1])


def main():
    binary = sys.argv[1]
    check(os.environ.get("GROOVRA_TEST_SINK"), "run inside scripts/test-env.sh (no sound server)")
    work = tempfile.mkdtemp(prefix="groovra-supervision-")
    tone = os.path.join(work, "tone.wav")
    write_wav(tone, 4, lambda t: AMPLITUDE * math.sin(2 * math.pi * 1000 * t), RATE)
    device = SoundInput("gvsup")
    device.plug()
    home = Home({"port": free_port(), "deviceUID": device.source, "deviceName": "Test input",
                 "channels": [1, 2], "source": "shazam", "silenceDBFS": -50})
    app = Groovra(binary, home)
    try:
        wait_for(lambda: "Listening to " in home.read("app.log"), 10, "the capture to start")

        # Nothing playing: the monitor delivers digital silence.
        wait_for(lambda: state(app)["status"] == "quiet", 5, "the quiet status")
        check(state(app)["level"] == -120.0, "level of silence %r" % state(app)["level"])

        # A tone of known loudness.
        player = subprocess.Popen(["paplay", "-d", device.sink, tone])
        wait_for(lambda: (state(app)["level"] or -120) > -30, 5, "the tone to be heard")
        time.sleep(0.5)
        levels = []
        for _ in range(15):
            s = state(app)
            levels.append(s["level"])
            time.sleep(0.1)
        player.wait(timeout=30)
        level = statistics.median(levels)
        check(abs(level - EXPECTED_DB) <= 1.0, "tone level %.1f, expected %.1f" % (level, EXPECTED_DB))
        check(s["status"] != "quiet", "status during the tone %r" % s["status"])

        # Unplugged: reported within a second, with no level.
        unplugged = time.time()
        device.unplug()
        wait_for(lambda: state(app)["status"].endswith(DISCONNECTED), 5, "the disconnected status")
        gone = time.time() - unplugged
        check(state(app)["level"] is None, "level while unplugged %r" % state(app)["level"])
        check(gone <= 1.0, "the disconnected status took %.2f s" % gone)

        # Plugged back: capture reopens on its own.
        plugged = time.time()
        device.plug()
        wait_for(lambda: state(app)["level"] is not None, 10, "the capture to reopen")
        back = time.time() - plugged
        check(back <= 4.0, "reopening took %.2f s" % back)
        wait_for(lambda: state(app)["status"] == "quiet", 5, "the quiet status after reopening")

        asyncio.run(pause_reaches_the_page(app))
    finally:
        try:
            app.stop()
        finally:
            device.unplug()
    log = home.read("app.log")
    check(log.count("Listening to ") >= 2, "no second 'Listening to' line in app.log")
    home.remove()
    print("ok: tone %.1f dBFS (expected %.1f), disconnected after %.2f s, reopened after %.2f s"
          % (level, EXPECTED_DB, gone, back))


main()
