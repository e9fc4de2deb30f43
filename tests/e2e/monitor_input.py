#!/usr/bin/python3
"""The monitor of an output (what a DJ mixing in software on this computer plays) is an input
like any other: chosen by its source name, it is named "Monitor of ..." as the sound server
names it, and a record played into that output is named and logged."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, chord, check, free_port, pactl, wait_for, write_wav  # noqa: E402

RATE = 48000


def main():
    binary = sys.argv[1]
    check(os.environ.get("GROOVRA_TEST_SINK"), "run inside scripts/test-env.sh (no sound server)")
    sink = "gvmon%d" % os.getpid()
    module = pactl("load-module", "module-null-sink", "sink_name=" + sink)
    work = tempfile.mkdtemp(prefix="groovra-monitor-")
    home = None
    app = None
    try:
        track = os.path.join(work, "track.wav")
        write_wav(track, 10, chord, RATE)
        script = os.path.join(work, "recognition.json")
        with open(script, "w") as f:
            json.dump({"after_seconds": 3, "id": "rec-mon", "artist": "Kerri Chandler", "title": "Rain"}, f)
        home = Home({"port": free_port(), "deviceUID": sink + ".monitor", "deviceName": "", "channels": [1, 2],
                     "listenSeconds": 1, "source": "shazam"})
        app = Groovra(binary, home, {"GROOVRA_TEST_RECOGNITION": script})
        log = wait_for(lambda: "Listening to " in home.read("app.log") and home.read("app.log"), 10, "the capture")
        check("Listening to Monitor of " in log, "the monitor is not named as the server names it:\n" + log)
        status, body = app.get("/api/state", app.key)
        check(status == 200 and json.loads(body)["device"].startswith("Monitor of "), "state: %r" % body[:300])

        player = subprocess.Popen(["paplay", "-d", sink, track])
        try:
            wait_for(lambda: "Now playing: Kerri Chandler - Rain" in home.read("app.log"), 20, "the record to be named")
        finally:
            player.kill()
        app.stop()
        app = None
        settings = json.loads(home.read("settings.json"))
        check(settings["deviceName"].startswith("Monitor of "), "stored name %r" % settings["deviceName"])
    finally:
        if app:
            app.proc.kill()
        subprocess.run(["pactl", "unload-module", module], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
        if home:
            home.remove()
    print("ok: the monitor of an output is listed as the sound server names it and names a record")


main()
