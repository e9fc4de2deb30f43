#!/usr/bin/python3
"""A record the recognition names wrongly is corrected by a manual entry through the control
API: tracklist.json keeps the first identification, corrections.json remembers the fix, and
when the recognition names the same record wrongly again in a later set, the fix is offered
as the suggestion and applied with one tap."""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, SoundInput, check, free_port, read_json, wait_for, write_wav  # noqa: E402

RATE = 48000
WRONG = {"id": "rec-77", "artist": "Wrong Artist", "title": "Wrong Title"}
RIGHT = {"artist": "Right Artist", "title": "Right Title"}


def main():
    binary = sys.argv[1]
    check(os.environ.get("GROOVRA_TEST_SINK"), "run inside scripts/test-env.sh (no sound server)")
    with SoundInput("gvfix") as device:
        run(binary, device.sink, device.source)


def run(binary, sink, source):
    work = tempfile.mkdtemp(prefix="groovra-fix-")
    tone = os.path.join(work, "tone.wav")
    write_wav(tone, 6, lambda t: 0.3 * (math.sin(2 * math.pi * 220 * t) + 0.5 * math.sin(2 * math.pi * 330 * t)), RATE)
    script = os.path.join(work, "recognition.json")
    # The same wrong identification after 3 s of audio and again after 9 s in all.
    with open(script, "w") as f:
        json.dump({"records": [dict(WRONG, after_seconds=3), dict(WRONG, after_seconds=9)]}, f)

    home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "channels": [1, 2],
                 "listenSeconds": 1, "source": "shazam", "matchIntervalSeconds": 1})
    app = Groovra(binary, home, {"GROOVRA_TEST_RECOGNITION": script})
    try:
        wait_for(lambda: "Listening to " in home.read("app.log"), 10, "the capture to start")

        def newest_rows(folder):
            data = read_json(os.path.join(folder, "tracklist.json"))
            return data["tracks"] if data else None

        subprocess.run(["paplay", "-d", sink, tone], check=True, timeout=30)
        first = wait_for(lambda: (home.set_folders() or [None])[-1], 10, "the first set")
        row = wait_for(lambda: (newest_rows(first) or [None])[0], 10, "the wrong identification")
        check((row["artist"], row["title"], row["key"], row["source"]) == ("Wrong Artist", "Wrong Title", "rec-77", "shazam"),
              "logged %r" % row)

        # The DJ flags it and types the right names for that row.
        status, body = app.post("/api/action", {"action": "incorrect"})
        check(status == 200, "incorrect answered %d %r" % (status, body))
        status, body = app.post("/api/manual", dict(RIGHT, fix=0, display=False))
        check(status == 200 and json.loads(body) == {"ok": True}, "manual fix answered %d %r" % (status, body))
        row = wait_for(lambda: [r for r in newest_rows(first) if r["source"] == "corrected"], 5, "the correction")[0]
        check((row["artist"], row["title"], row["key"]) == ("Right Artist", "Right Title", "right artist|right title"),
              "corrected row %r" % row)
        check((row["original_artist"], row["original_title"], row["original_key"], row["original_source"]) ==
              ("Wrong Artist", "Wrong Title", "rec-77", "shazam"), "first identification %r" % row)
        check(not row["flagged"], "the corrected row is still flagged")

        fixes = read_json(os.path.join(home.support, "corrections.json"))
        check(sorted(fixes) == ["rec-77", "~wrong artist|wrong title"], "corrections.json keys %r" % sorted(fixes))
        for fix in fixes.values():
            check((fix["wrongArtist"], fix["wrongTitle"], fix["artist"], fix["title"]) ==
                  ("Wrong Artist", "Wrong Title", "Right Artist", "Right Title"), "fix %r" % fix)
        check(list(fixes["rec-77"]) == sorted(fixes["rec-77"]), "fix members not sorted: %r" % list(fixes["rec-77"]))
        check("Corrected: Wrong Artist - Wrong Title is Right Artist - Right Title" in home.read("app.log"),
              "no correction line in app.log")

        # A later set: the recognition names the record wrongly again.
        status, _ = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d" % status)
        second = wait_for(lambda: [f for f in home.set_folders() if f != first], 5, "the second set")[0]
        subprocess.run(["paplay", "-d", sink, tone], check=True, timeout=30)
        wait_for(lambda: newest_rows(second), 10, "the second wrong identification")

        def state():
            status, body = app.get("/api/state", key=app.key)
            check(status == 200, "state answered %d" % status)
            return json.loads(body)

        suggestion = wait_for(lambda: state()["suggestion"], 5, "the suggestion")
        check((suggestion["artist"], suggestion["title"], suggestion["note"]) ==
              ("Right Artist", "Right Title", "earlier correction"), "suggestion %r" % suggestion)
        check(state()["tracks"][0]["title"] == "Wrong Title", "the second set's row %r" % state()["tracks"])

        status, _ = app.post("/api/action", {"action": "apply_suggestion"})
        check(status == 200, "apply_suggestion answered %d" % status)
        now = state()
        check(now["suggestion"] is None, "the suggestion stayed")
        row = newest_rows(second)[0]
        check((row["artist"], row["title"], row["source"], row["original_title"]) ==
              ("Right Artist", "Right Title", "corrected", "Wrong Title"), "applied %r" % row)
    finally:
        app.stop()
    shutil.rmtree(work, ignore_errors=True)
    home.remove()
    print("ok: corrected, remembered and offered again")


main()
