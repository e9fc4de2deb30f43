#!/usr/bin/python3
"""fingerprints.idx cut short, overwritten by cp and bit-flipped under the running program while
records play: the program never dies, the set keeps its tracks, and the next records are named
once the index is reopened or rebuilt."""
import os
import random
import shutil
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
from groovra_run import Groovra, Home, check, free_port, read_json, wait_for, with_sound_input, Turntable  # noqa: E402
from match_file import doubled_catalogue  # noqa: E402

SONGS = [("pluck", 1, "Ada Sky - Night Drive"), ("organ", 2, "Bo Lane - Organ Hours"),
         ("pluck", 3, "Cy Moor - Third Light"), ("organ", 4, "Di Vale - Last Call")]


def run(binary, sink, source):
    work = tempfile.mkdtemp(prefix="groovra-index-")
    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": 3, "source": "shazam"})
    catalog = os.path.join(home.support, "Catalog")
    os.makedirs(catalog)
    songs = doubled_catalogue(catalog, work, SONGS)
    index = os.path.join(home.support, "fingerprints.idx")
    backup = os.path.join(work, "fingerprints.idx.backup")

    app = Groovra(binary, home)
    deck = Turntable(app, home, sink)
    alive, named, play, index_lines, players = deck.alive, deck.named, deck.play, deck.index_lines, deck.players

    try:
        wait_for(lambda: any("4 recordings; 4 added" in l for l in home.log_lines()), 90, "the catalogue to be indexed")
        wait_for(lambda: os.path.exists(index), 30, "the index to be saved")  # written after the log line
        shutil.copyfile(index, backup)
        status, body = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d %r" % (status, body))

        play(songs[0][0])
        named(songs[0][1])

        # Cut short while the next record plays: the old mapping is let go of and the index rebuilt.
        play(songs[1][0])
        os.truncate(index, os.path.getsize(index) // 2)
        wait_for(lambda: alive() or len(index_lines()) >= 1, 30, "the cut to be noticed")
        check("could not be read" in index_lines()[0] and "rebuilding" in index_lines()[0], repr(index_lines()))
        named(songs[1][1], 60)

        # A backup put back with cp (the same file written over): reopened.
        play(songs[2][0])
        shutil.copyfile(backup, index)
        wait_for(lambda: alive() or len(index_lines()) >= 2, 30, "the copy to be noticed")
        check("reopened" in index_lines()[1], repr(index_lines()))
        named(songs[2][1])

        # Flipped bits past the header, in place.
        play(songs[3][0])
        rng = random.Random(9)
        with open(index, "r+b") as f:
            size = os.path.getsize(index)
            for _ in range(300):
                at = rng.randrange(128, size)
                f.seek(at)
                byte = f.read(1)[0]
                f.seek(at)
                f.write(bytes([byte ^ (1 << rng.randrange(8))]))
        wait_for(lambda: alive() or len(index_lines()) >= 3, 30, "the flipped bits to be noticed")
        named(songs[3][1])
        alive()

        status, body = app.post("/api/action", {"action": "end_set"})
        check(status == 200, "end_set answered %d %r" % (status, body))
        folders = home.set_folders()
        check(len(folders) == 1, "set folders: %r" % folders)
        doc = wait_for(lambda: read_json(os.path.join(folders[0], "tracklist.json")), 10, "tracklist.json")
        titles = [t.get("artist", "") + " - " + t.get("title", "") for t in doc["tracks"]]
        check(titles == [name for _, name in songs], "the set holds %r" % titles)
    finally:
        for p in players:
            p.terminate()
        app.stop()
    lines = index_lines()
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: %s" % " | ".join(l.split("Catalog: ", 1)[-1] for l in lines))


with_sound_input("gvidx", run)
