#!/usr/bin/python3
"""A venue without internet: in a network namespace with only the loopback (no default route),
a record of the catalogue played into the sound server is still named and logged, and the log
says there is no network, never that it was lost or that recognition paused."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
from groovra_run import Groovra, Home, SoundInput, check, free_port, set_rows, wait_for  # noqa: E402
from match_file import make_song  # noqa: E402

MARK = "GROOVRA_E2E_OFFLINE"


def enter_offline_namespace():
    """Re-runs this script in a network namespace of its own with only the loopback up. The
    sound server is reached through its socket file, which a network namespace leaves alone."""
    if os.environ.get(MARK) != "inside":
        done = subprocess.run(["unshare", "--net", "--", sys.executable, *sys.argv], env=dict(os.environ, **{MARK: "inside"}))
        sys.exit(done.returncode)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    routes = subprocess.run(["ip", "route", "show", "default"], capture_output=True, text=True).stdout.strip()
    check(routes == "", "a default route in the namespace: %r" % routes)
    links = [line.split()[0] for line in subprocess.run(["ip", "-br", "link"], capture_output=True, text=True).stdout.splitlines()]
    check(links == ["lo"], "links other than the loopback: %r" % links)


def main():
    check(os.environ.get("GROOVRA_TEST_SINK"), "run inside scripts/test-env.sh (no sound server)")
    enter_offline_namespace()
    with SoundInput("gvoff") as device:
        run(sys.argv[1], device.sink, device.source)


def state(app):
    status, body = app.get("/api/state", app.key)
    check(status == 200, "state answered %d %r" % (status, body))
    return json.loads(body)


def run(binary, sink, source):
    work = tempfile.mkdtemp(prefix="groovra-offline-")
    song = os.path.join(work, "Ada Sky - Night Drive.wav")
    make_song(song, "pluck", 1, 40, work)
    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": 3, "source": "shazam"})
    catalog = os.path.join(home.support, "Catalog")
    os.makedirs(catalog)
    shutil.copy(song, catalog)
    app = Groovra(binary, home)
    try:
        wait_for(lambda: any("1 recordings; 1 added" in l for l in home.log_lines()), 30, "the catalogue to be indexed")
        wait_for(lambda: "Listening to " in home.read("app.log"), 10, "the capture to start")
        # Started without a network: none to lose.
        wait_for(lambda: any(l.endswith("No network. Recognition goes on from the local catalogue.") for l in home.log_lines()),
                 15, "the program to see that there is no network")
        # Before the record plays the input is silent: "quiet", not a pause.
        wait_for(lambda: state(app)["status"] in ("quiet", "listening"), 10, "the status line to say quiet")
        check(state(app)["online"] is False, "the state message says online")
        player = subprocess.Popen(["paplay", "-d", sink, song])
        try:
            wait_for(lambda: any("Now playing: Ada Sky - Night Drive" in l for l in home.log_lines()), 35,
                     "the record to be named")
            folder = wait_for(lambda: (home.set_folders() or [None])[-1], 10, "the record to start a set")
            wait_for(lambda: set_rows(folder), 10, "the set's first row")
        finally:
            player.kill()
    finally:
        app.stop()
    rows = set_rows(folder)
    check([(r["artist"], r["title"]) for r in rows] == [("Ada Sky", "Night Drive")], "the set holds %r" % rows)
    log = home.read("app.log")
    check("Recognition paused" not in log, "the log claims a pause:\n" + log)
    check("Network lost" not in log, "the log claims a network was lost:\n" + log)
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: named and logged with only the loopback up")


main()
