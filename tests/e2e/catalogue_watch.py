#!/usr/bin/python3
"""A recording copied into Catalog/ of the running program is indexed within seconds and then
named when it plays into the sound server; a damaged file is reported once, not at every pass."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
from groovra_run import Groovra, Home, SoundInput, check, free_port, wait_for  # noqa: E402
from match_file import make_song  # noqa: E402

INDEXED_WITHIN = 15.0


def main():
    binary = sys.argv[1]
    check(os.environ.get("GROOVRA_TEST_SINK"), "run inside scripts/test-env.sh (no sound server)")
    with SoundInput("gvcat") as device:
        run(binary, device.sink, device.source)


def run(binary, sink, source):
    work = tempfile.mkdtemp(prefix="groovra-catalogue-")
    song = os.path.join(work, "Ada Sky - Night Drive.wav")
    make_song(song, "pluck", 1, 40, work)
    extras = []
    for seed in (3, 4, 5):
        path = os.path.join(work, "Filler %d.wav" % seed)
        make_song(path, "organ", seed, 12, work)
        extras.append(path)

    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": 3, "source": "shazam"})
    catalog = os.path.join(home.support, "Catalog")
    app = Groovra(binary, home)
    try:
        wait_for(lambda: "Listening to " in home.read("app.log"), 10, "the capture to start")
        wait_for(lambda: any("no audio files in" in l for l in home.log_lines()), 10, "the first pass over Catalog/")
        status, body = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d %r" % (status, body))

        # Copied while the program runs: written in pieces, as a slow copy would.
        copied = time.time()
        with open(song, "rb") as src, open(os.path.join(catalog, os.path.basename(song)), "wb") as dst:
            while True:
                chunk = src.read(256 * 1024)
                if not chunk:
                    break
                dst.write(chunk)
                dst.flush()
                time.sleep(0.05)
        wait_for(lambda: any("1 recordings; 1 added" in l for l in home.log_lines()), INDEXED_WITHIN + 5,
                 "the copied file to be indexed")
        took = time.time() - copied
        check(took < INDEXED_WITHIN, "indexed %.1f s after the copy began" % took)
        check(not any("unreadable" in l and "0 unreadable" not in l for l in home.log_lines()),
              "the half-copied file was read: %r" % home.log_lines())

        player = subprocess.Popen(["paplay", "-d", sink, song])
        wait_for(lambda: any("Now playing: Ada Sky - Night Drive" in l for l in home.log_lines()), 35,
                 "the recording to be named")
        player.wait(timeout=60)

        # A damaged file, then three more passes (each adds a recording, so each is seen).
        with open(os.path.join(catalog, "Broken.mp3"), "wb") as f:
            f.write(b"ID3\x03\x00\x00\x00\x00\x00\x0f" + os.urandom(40000))
        for n, path in enumerate(extras, start=2):
            shutil.copy(path, catalog)
            wait_for(lambda: any("%d recordings; 1 added" % n in l for l in home.log_lines()), 20,
                     "pass %d" % (n - 1))
        about = [l for l in home.log_lines() if "Broken.mp3" in l]
        check(len(about) == 1, "the damaged file was reported %d times: %r" % (len(about), about))
        check("does not exist" not in about[0] and "pipe" not in about[0], "not the decoder's reason: %r" % about[0])
    finally:
        app.stop()
    err = app.proc.stderr.read()
    check("mpg123" not in err.lower() and "illegal" not in err.lower(), "a decoder printed: %r" % err)
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: indexed %.1f s after the copy began; damaged file: %s" % (took, about[0].split("Catalog: ", 1)[-1]))


main()
