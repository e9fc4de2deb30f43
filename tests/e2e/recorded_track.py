#!/usr/bin/python3
"""A recorded track played into the sound server is captured, matched by the scripted
recognition service and logged, with its set offset dated back by the listen time."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, chord, check, with_sound_input, fail, free_port, wait_for, write_wav  # noqa: E402

AFTER = 4.0   # seconds of audio the scripted service needs before it names the record
LISTEN = 3.0  # how far a match is dated back
RATE = 48000




def parse_iso(text):
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc).timestamp()


def main():
    with_sound_input("gve2e", run)


def run(binary, sink, source):

    work = tempfile.mkdtemp(prefix="groovra-track-")
    track = os.path.join(work, "track.wav")
    write_wav(track, 10, chord, RATE)
    script = os.path.join(work, "recognition.json")
    with open(script, "w") as f:
        json.dump({"after_seconds": AFTER, "id": "rec-42", "artist": "Theo Parrish", "title": "Falling Up"}, f)

    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": LISTEN, "source": "shazam"})
    app = Groovra(binary, home, {"GROOVRA_TEST_RECOGNITION": script})
    try:
        wait_for(lambda: "Listening to " in home.read("app.log"), 10, "the capture to start")
        status, body = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d %r" % (status, body))
        folder = wait_for(lambda: (home.set_folders() or [None])[-1], 5, "the set folder")
        started = parse_iso(json.load(open(os.path.join(folder, "tracklist.json")))["started"])
        time.sleep(1.0)

        played = time.time()
        player = subprocess.Popen(["paplay", "-d", sink, track])

        def logged():
            try:
                with open(os.path.join(folder, "tracklist.json")) as f:
                    tracks = json.load(f)["tracks"]
            except (OSError, ValueError):
                return None
            return tracks[0] if tracks else None

        row = wait_for(logged, 30, "the track to be logged")
        seen = time.time()
        player.wait(timeout=30)
    finally:
        took = app.stop()

    check(row["artist"] == "Theo Parrish" and row["title"] == "Falling Up", "logged %r" % row)
    check(row["key"] == "rec-42" and row["source"] == "shazam", "logged %r" % row)
    offset = row["offset"]
    # The match came once AFTER seconds of audio had been heard, and no later than we saw it;
    # the row is dated LISTEN seconds before the match.
    earliest = played + AFTER - LISTEN - started
    latest = seen - LISTEN - started
    if not (earliest - 0.5 <= offset <= latest + 0.5):
        fail("offset %.2f outside [%.2f, %.2f]" % (offset, earliest, latest))
    undated = played + AFTER - started
    check(offset < undated - LISTEN + 1.5, "offset %.2f is not dated back (undated %.2f)" % (offset, undated))
    log = home.read("app.log")
    check("Now playing: Theo Parrish - Falling Up (audio recognition)" in log, "no now-playing line in app.log")
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: offset %.2f s, window [%.2f, %.2f], exit %.2f s" % (offset, earliest, latest, took))


main()
