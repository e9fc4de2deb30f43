#!/usr/bin/python3
"""A saved Serato playlist page, served on loopback in place of Serato's host, is imported
through the control API as a new ended set with every track at its time."""
import json
import os
import sys
import threading
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, free_port  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_PATH = "/playlists/DJExample/1-2-24"
ADDRESS = "https://serato.com" + PAGE_PATH


class Pages(BaseHTTPRequestHandler):
    page = b""
    asked = []

    def do_GET(self):
        Pages.asked.append((self.path, self.headers.get("User-Agent", "")))
        if self.path != PAGE_PATH:
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(Pages.page)))
        self.end_headers()
        self.wfile.write(Pages.page)

    def log_message(self, *args):
        pass


def parse_iso(text):
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc)


def main():
    binary = sys.argv[1]
    with open(os.path.join(HERE, "fixtures", "serato_playlist.html"), "rb") as f:
        Pages.page = f.read()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]

    home = Home({"port": free_port(), "deviceUID": ""})
    endpoints = os.path.join(home.dir, "endpoints.json")
    with open(endpoints, "w") as f:
        json.dump({"serato": base}, f)
    app = Groovra(binary, home, {"GROOVRA_TEST_ENDPOINTS": endpoints})
    try:
        # Refused while a set is open, before anything is downloaded.
        status, _ = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d" % status)
        status, body = app.post("/api/serato/import", {"url": ADDRESS})
        check(status == 400 and json.loads(body) == {
            "ok": False, "message": "A set is open. Press END SET first, then import."}, "open set: %d %r" % (status, body))
        check(Pages.asked == [], "downloaded while a set was open: %r" % Pages.asked)
        status, _ = app.post("/api/action", {"action": "end_set"})
        check(status == 200, "end_set answered %d" % status)
        before = home.set_folders()

        # A page the server does not have.
        status, body = app.post("/api/serato/import", {"url": "https://serato.com/playlists/DJExample/gone"})
        check(status == 400 and json.loads(body)["message"].startswith("The page could not be read."),
              "missing page: %d %r" % (status, body))

        # The pasted address keeps its line break; the import trims it.
        status, body = app.post("/api/serato/import", {"url": ADDRESS + "\n"})
        check(status == 200, "import answered %d %r" % (status, body))
        check(json.loads(body) == {"ok": True, "message": "6 tracks imported from 1/2/24. "
                                   "The set is ready for REVIEW SET and the exports."}, "import answer %r" % body)
        check(Pages.asked[-1][0] == PAGE_PATH and Pages.asked[-1][1].startswith("Groovra/"),
              "the page request %r" % (Pages.asked[-1],))

        status, body = app.get("/api/state", key=app.key)
        state = json.loads(body)
        check(not state["set_active"] and state["current"] is None, "state after import %r" % state)
        check(len(state["tracks"]) == 6, "state tracks %r" % state["tracks"])
    finally:
        app.stop()
        server.shutdown()

    folders = [f for f in home.set_folders() if f not in before]
    check(len(folders) == 1, "new set folders %r" % folders)
    check(os.path.basename(folders[0]) == "2024-01-02_2105", "folder %r" % folders[0])
    with open(os.path.join(folders[0], "tracklist.json"), encoding="utf-8") as f:
        logged = json.load(f)
    started = datetime(2024, 1, 2, 21, 5).astimezone()  # the page's date in this computer's time zone
    check(parse_iso(logged["started"]) == started.astimezone(timezone.utc), "started %r" % logged["started"])
    check("ended" in logged, "the imported set is not ended")
    rows = [(t["artist"], t["title"], t["offset"], t["source"]) for t in logged["tracks"]]
    expected = [
        ("Basement Tapes", "Rainfall", 0, "serato"),
        ("Lena Hart & The Fingers", "Can You Feel", 372, "serato"),
        ("Ce'Cile", 'Dub "Version"', 820, "serato"),
        ("", "Untitled Acetate", 1205, "serato"),
        ("Róisín Byrne", "Overpowered", 3849, "serato"),
        ("Moody Hands", "I Can't Kick It", 4290, "serato"),
    ]
    check(rows == expected, "logged rows %r" % rows)
    with open(os.path.join(folders[0], "tracklist.txt"), encoding="utf-8") as f:
        text = f.read()
    check("Róisín Byrne" in text, "tracklist.txt lacks the tracks: %r" % text)
    log = home.read("app.log")
    check("Serato playlist imported: 6 tracks from 1/2/24" in log, "no import line in app.log")
    check("Set ended (serato import)." in log, "no end line in app.log")
    home.remove()
    print("ok: 6 tracks imported into %s" % os.path.basename(folders[0]))


main()
