#!/usr/bin/python3
"""The program stopped and started again while the same record plays on logs that record
once, and a record played within the repeat window before the restart is refused after it."""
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
A = {"id": "rec-a", "artist": "Theo Parrish", "title": "Falling Up"}
B = {"id": "rec-b", "artist": "Moodymann", "title": "Shades Of Jae"}

def main():
    with_sound_input("gvrs", run)


def run(binary, sink, source):
    work = tempfile.mkdtemp(prefix="groovra-restart-")
    track = os.path.join(work, "track.wav")
    write_wav(track, 50, chord, RATE)
    script = os.path.join(work, "recognition.json")
    # Each run of the program hears A after 3 s, B after 9 s and A again after 15 s.
    with open(script, "w") as f:
        json.dump({"records": [dict(A, after_seconds=3), dict(B, after_seconds=9), dict(A, after_seconds=15)]}, f)
    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": 1, "matchIntervalSeconds": 2, "ignoreRepeatMinutes": 20, "source": "shazam"})
    env = {"GROOVRA_TEST_RECOGNITION": script}
    player = subprocess.Popen(["paplay", "-d", sink, track])
    try:
        app = Groovra(binary, home, env)
        folder = wait_for(lambda: (home.set_folders() or [None])[-1], 15, "the first record to start a set")
        wait_for(lambda: len(set_rows(folder)) == 1, 10, "the first row")
        app.stop()  # mid-record: A plays on

        app = Groovra(binary, home, env)
        restarted = time.time()
        wait_for(lambda: len(set_rows(folder)) >= 2, 20, "the second record after the restart")
        # The script names A again 15 s into this run: inside the window, so refused.
        time.sleep(max(0.0, restarted + 19 - time.time()))
        app.stop()
    finally:
        player.kill()
    names = [(r["artist"], r["title"]) for r in set_rows(folder)]
    check(names == [(A["artist"], A["title"]), (B["artist"], B["title"])], "the set holds %r" % names)
    check(len(home.set_folders()) == 1, "the restart opened another set: %r" % home.set_folders())
    log = home.read("app.log")
    check(log.count("Now playing: Theo Parrish - Falling Up") == 1, "A was accepted twice:\n" + log)
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: one row for the record playing across the restart, the repeat refused")


main()
