#!/usr/bin/python3
"""A record named wrongly, marked incorrect and fixed, then the program stopped and started
again while the same record plays on: the recognizer names it wrongly again after the
restart, and the set keeps one row with the fixed name; the wrong name is neither logged
again nor shown."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, chord, check, set_rows, with_sound_input, free_port, wait_for, write_wav  # noqa: E402

RATE = 48000
WRONG = {"id": "rec-wrong", "artist": "Wrong Artist", "title": "Wrong Title"}

def main():
    with_sound_input("gvfx", run)


def run(binary, sink, source):
    work = tempfile.mkdtemp(prefix="groovra-fixed-")
    track = os.path.join(work, "track.wav")
    write_wav(track, 50, chord, RATE)
    script = os.path.join(work, "recognition.json")
    # Each run of the program hears the same record, named wrongly, after 3 s and after 8 s.
    with open(script, "w") as f:
        json.dump({"records": [dict(WRONG, after_seconds=3), dict(WRONG, after_seconds=8)]}, f)
    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": 1, "matchIntervalSeconds": 2, "ignoreRepeatMinutes": 0, "source": "shazam"})
    env = {"GROOVRA_TEST_RECOGNITION": script}
    player = subprocess.Popen(["paplay", "-d", sink, track])
    try:
        app = Groovra(binary, home, env)
        folder = wait_for(lambda: (home.set_folders() or [None])[-1], 15, "the wrong name to start a set")
        wait_for(lambda: len(set_rows(folder)) == 1, 10, "the first row")
        status, body = app.post("/api/action", {"action": "incorrect"})
        check(status == 200, "incorrect answered %d %r" % (status, body))
        status, body = app.post("/api/manual", {"artist": "Right Artist", "title": "Right Title", "fix": 0})
        check(status == 200, "the fix answered %d %r" % (status, body))
        wait_for(lambda: [r["title"] for r in set_rows(folder)] == ["Right Title"], 10, "the fixed row")
        app.stop()  # the record plays on

        app = Groovra(binary, home, env)
        restarted = time.time()
        # Both wrong namings of this run come and go.
        time.sleep(max(0.0, restarted + 11 - time.time()))
        status, body = app.get("/api/state", app.key)
        check(status == 200, "state answered %d" % status)
        state = json.loads(body)
        app.stop()
    finally:
        player.kill()
    names = [(r["artist"], r["title"]) for r in set_rows(folder)]
    check(names == [("Right Artist", "Right Title")], "the set holds %r" % names)
    check(len(home.set_folders()) == 1, "the restart opened another set: %r" % home.set_folders())
    log = home.read("app.log")
    check(log.count("Now playing: Wrong Artist - Wrong Title") == 1, "the wrong name came back:\n" + log)
    check((state.get("current") or {}).get("title") == "Right Title", "the record playing is %r" % state.get("current"))
    check(state.get("suggestion") is None, "an earlier correction is offered: %r" % state.get("suggestion"))
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: fixed, restarted, the same record played on: one row, the fixed name")


main()
