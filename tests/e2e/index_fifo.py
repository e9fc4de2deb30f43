#!/usr/bin/python3
"""A FIFO put in place of fingerprints.idx while records play: the program neither waits on it
nor dies; it moves it aside, rebuilds the index and names the next record; and SIGTERM still
ends it within 3 s, also while a second FIFO is being dealt with."""
import os
import shutil
import stat
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
from groovra_run import Groovra, Home, check, free_port, wait_for, with_sound_input, Turntable  # noqa: E402
from match_file import doubled_catalogue  # noqa: E402

SONGS = [("pluck", 11, "Ed Rowe - First Groove"), ("organ", 12, "Fay Lund - Second Side")]


def run(binary, sink, source):
    work = tempfile.mkdtemp(prefix="groovra-fifo-")
    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": 3, "source": "shazam"})
    catalog = os.path.join(home.support, "Catalog")
    os.makedirs(catalog)
    songs = doubled_catalogue(catalog, work, SONGS)
    index = os.path.join(home.support, "fingerprints.idx")

    app = Groovra(binary, home)
    deck = Turntable(app, home, sink)
    alive, named, play, index_lines, players = deck.alive, deck.named, deck.play, deck.index_lines, deck.players

    def fifo_in_place():
        os.unlink(index)
        os.mkfifo(index, 0o644)

    def aside():
        return sorted(n for n in os.listdir(home.support) if n.startswith("fingerprints.idx.bad-"))

    stopped = None
    try:
        wait_for(lambda: any("2 recordings; 2 added" in l for l in home.log_lines()), 90, "the catalogue to be indexed")
        wait_for(lambda: os.path.exists(index), 30, "the index to be saved")
        status, body = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d %r" % (status, body))
        play(songs[0][0])
        named(songs[0][1])

        play(songs[1][0])
        fifo_in_place()
        wait_for(lambda: alive() or len(index_lines()) >= 1, 30, "the FIFO to be noticed")
        line = index_lines()[0]
        check("could not be read (kept as" in line and "rebuilding" in line, repr(index_lines()))
        named(songs[1][1], 60)
        check(stat.S_ISREG(os.lstat(index).st_mode), "the rebuilt index is a file")
        kept = aside()
        check(len(kept) == 1 and stat.S_ISFIFO(os.lstat(os.path.join(home.support, kept[0])).st_mode),
              "moved aside: %r" % kept)

        # Another FIFO, and SIGTERM as soon as it is seen to.
        fifo_in_place()
        wait_for(lambda: alive() or len(index_lines()) >= 2, 30, "the second FIFO to be noticed")
        alive()
        for p in players:
            p.terminate()
        stopped = app.stop(within=3.0)
    finally:
        for p in players:
            p.terminate()
        if stopped is None:
            app.proc.kill()
    lines = index_lines()
    check(len(lines) == 2, "one line a FIFO: %r" % lines)
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: SIGTERM took %.2f s | %s" % (stopped, " | ".join(l.split("Catalog: ", 1)[-1] for l in lines)))


with_sound_input("gvfifo", run)
