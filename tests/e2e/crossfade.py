#!/usr/bin/python3
"""A DJ's crossfade between two catalogue recordings played into the sound server: the set log
names the first record, then the second once it has become the louder one, and nothing else."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
from groovra_run import Groovra, Home, check, free_port, wait_for, with_sound_input  # noqa: E402
from match_file import make_song, sox  # noqa: E402

ALONE = 20.0  # seconds each record plays on its own
FADE = 30.0   # a linear crossfade: the second record is the louder one after half of it
# The matcher tries every 4 s over the last 10 s: the first attempt that hears the second record
# louder comes up to 4 s after that point and the change may take one more attempt; capture and
# the station add a little on top.
LATE = 4.0 + 4.0 + 2.0


def main():
    with_sound_input("gvxf", run)


def tracks(folder):
    try:
        with open(os.path.join(folder, "tracklist.json"), encoding="utf-8") as f:
            return json.load(f)["tracks"]
    except (OSError, ValueError, TypeError):
        return []


def run(binary, sink, source):
    work = tempfile.mkdtemp(prefix="groovra-crossfade-")
    # Every match is taken and a record may come back at once: a flip back shows as a third row.
    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": 3, "source": "shazam", "matchIntervalSeconds": 0, "ignoreRepeatMinutes": 0})
    catalog = os.path.join(home.support, "Catalog")
    os.makedirs(catalog)
    first = os.path.join(catalog, "Ada Sky - Night Drive.wav")
    second = os.path.join(catalog, "Bo Lane - Harbour Lights.wav")
    length = ALONE + FADE
    make_song(first, "pluck", 1, length, work)
    # Two songs of the same sound: an organ song has so few landmarks that a blend hides it
    # until the other has all but gone.
    make_song(second, "pluck", 3, length, work)
    # The first fades out linearly over FADE seconds after ALONE; the second fades in as it
    # fades out, then plays on alone. -v keeps sox from halving each input.
    out = os.path.join(work, "out.wav")
    into = os.path.join(work, "in.wav")
    mix = os.path.join(work, "mix.wav")
    sox(first, "-r", 48000, out, "fade", "t", 0, length, FADE, "pad", 0, ALONE)
    sox(second, "-r", 48000, into, "fade", "t", FADE, "pad", ALONE, 0)
    sox("-m", "-v", 0.7, out, "-v", 0.7, into, mix)

    app = Groovra(binary, home)
    try:
        wait_for(lambda: "Listening to " in home.read("app.log"), 10, "the capture to start")
        wait_for(lambda: "2 recordings" in home.read("app.log"), 60, "the catalogue to be indexed")
        status, body = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d %r" % (status, body))
        folder = wait_for(lambda: (home.set_folders() or [None])[-1], 5, "the set folder")

        played = time.time()
        player = subprocess.Popen(["paplay", "-d", sink, mix])
        rows = wait_for(lambda: tracks(folder) or None, ALONE, "the first record to be logged")
        check(rows[0]["title"] == "Night Drive", "first logged %r" % rows[0])
        rows = wait_for(lambda: tracks(folder)[1:] and tracks(folder), ALONE + FADE / 2 + LATE + 5,
                        "the second record to be logged")
        switched = time.time() - played
        player.wait(timeout=60)
        time.sleep(5)  # the tail of the second record alone is heard too
        rows = tracks(folder)
    finally:
        app.stop()

    titles = [r["title"] for r in rows]
    check(titles == ["Night Drive", "Harbour Lights"], "logged %r" % titles)
    louder = ALONE + FADE / 2
    check(switched <= louder + LATE, "the second record was logged %.1f s in; it is the louder after %.1f s"
          % (switched, louder))
    check(switched > ALONE, "the second record was logged %.1f s in, before the fade began" % switched)
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: second record logged %.1f s in (louder from %.1f s)" % (switched, louder))


main()
