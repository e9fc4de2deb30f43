#!/usr/bin/python3
"""The local collection copy against a fake Discogs: a garbage file is rebuilt at start; a
sync started by the action "collection_sync" reads 3 collection pages and the wantlist with
requests at least 1.1 s apart; the copy is searched through the control API; a failing page
keeps the copy; a 429 is retried after its Retry-After.

Run by ctest as: collection_sync.py <groovra binary> <build dir>
"""
import json
import os
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, wait_for  # noqa: E402

COLLECTION = "/users/dj/collection/folders/0/releases"
WANTS = "/users/dj/wants"


def item(rid):
    artist = "Björk" if rid == 1 else "Artist %d" % rid
    catno = "WAX-001" if rid == 2 else "CAT %d" % rid
    return {"id": rid, "basic_information": {
        "id": rid, "title": "Title %d" % rid, "year": 1990 + rid % 30,
        "artists": [{"name": artist, "anv": "", "join": ""}],
        "labels": [{"name": "Label %d" % (rid % 7), "catno": catno}],
        "formats": [{"name": "Vinyl", "descriptions": ["LP"]}],
        "thumb": "", "cover_image": ""}}


class Fake:
    def __init__(self):
        self.lock = threading.Lock()
        self.mode = "fail"      # fail: every request 500; normal; page2: page 2 answers 500; 429: the first one 429
        self.log = []           # (time, path, status)
        self.tokens = set()

    def answer(self, path, query, auth):
        page = int(query.get("page", ["1"])[0])
        with self.lock:
            self.tokens.add(auth)
            if self.mode == "fail":
                return 500, {"message": "down"}, {}
            if self.mode == "429":
                self.mode = "normal"
                return 429, {"message": "slow down"}, {"Retry-After": "2"}
            if self.mode == "page2" and path == COLLECTION and page == 2:
                return 500, {"message": "oops"}, {}
        if path == COLLECTION:
            ids = range((page - 1) * 100 + 1, min(page * 100, 250) + 1)
            return 200, {"pagination": {"page": page, "pages": 3, "items": 250},
                         "releases": [item(i) for i in ids]}, {}
        if path == WANTS:
            return 200, {"pagination": {"page": 1, "pages": 1, "items": 30},
                         "wants": [item(i) for i in range(241, 271)]}, {}
        return 404, {"message": "no"}, {}


def serve(fake):
    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            parts = urllib.parse.urlsplit(self.path)
            status, body, headers = fake.answer(parts.path, urllib.parse.parse_qs(parts.query),
                                                self.headers.get("Authorization"))
            with fake.lock:
                fake.log.append((time.monotonic(), parts.path + "?" + parts.query, status))
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            for k, v in headers.items():
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def counts(path):
    with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
        return tuple((db.execute(q).fetchone() or (None,))[0] for q in (
            "SELECT COUNT(*) FROM releases WHERE owned = 1", "SELECT COUNT(*) FROM releases WHERE wanted = 1",
            "SELECT COUNT(*) FROM releases", "SELECT value FROM meta WHERE key = 'lastSync'"))


def main():
    fake = Fake()
    server = serve(fake)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    home = Home({"discogsToken": " secret-token \n",
                 "collection": {"enabled": True, "username": "dj", "wantlist": True}})
    db_path = os.path.join(home.support, "collection.sqlite")
    with open(db_path, "wb") as f:
        f.write(b"this is not a database" * 500)
    endpoints = os.path.join(home.dir, "endpoints.json")
    with open(endpoints, "w") as f:
        json.dump({"discogs-api": base, "discogs-site": base}, f)
    app = Groovra(sys.argv[1], home, {"GROOVRA_TEST_ENDPOINTS": endpoints})
    try:
        def state():
            status, body = app.get("/api/state", app.key)
            check(status == 200, "state answered %d" % status)
            return json.loads(body)["collection"]

        # The garbage file was moved aside and a sound copy made in its place.
        check(os.path.exists(db_path + ".bad"), "the damaged copy was not moved aside")
        check(counts(db_path)[:3] == (0, 0, 0), "the rebuilt copy is not empty")
        check("collection" in home.read("app.log"), "no log line about the damaged copy")

        # Whatever the start-up tick tried has failed before the action runs.
        wait_for(lambda: fake.log and not state()["syncing"], 20, "the start-up sync to try and end")
        with fake.lock:
            fake.mode = "normal"
            fake.log.clear()

        def sync_and_wait(expected):
            status, body = app.post("/api/action", {"action": "collection_sync"})
            check(status == 200, "the action answered %d %r" % (status, body))
            wait_for(lambda: state()["status"] == expected, 60, "status %r (now %r)" % (expected, state()["status"]))

        sync_and_wait("270 records in the local copy.")
        with fake.lock:
            log = list(fake.log)
        check([p for _, p, _ in log] == [COLLECTION + "?per_page=100&page=%d" % n for n in (1, 2, 3)]
              + [WANTS + "?per_page=100&page=1"], "requests were %r" % [p for _, p, _ in log])
        gaps = [b[0] - a[0] for a, b in zip(log, log[1:])]
        check(all(g >= 1.1 - 0.01 for g in gaps), "requests closer than 1.1 s: %r" % gaps)
        check(fake.tokens == {"Discogs token=secret-token"}, "tokens sent: %r" % fake.tokens)
        owned, wanted, rows, last = counts(db_path)
        check((owned, wanted, rows) == (250, 30, 270), "counts %r" % ((owned, wanted, rows),))
        check(state()["count"] == 250, "state count %r" % state()["count"])

        status, body = app.post("/api/collection/search", {"q": "bjork"})
        results = json.loads(body)["results"]
        check(status == 200 and results and results[0]["artist"] == "Björk", "bjork found %r" % results)
        check(isinstance(results[0]["wanted"], bool) and results[0]["wanted"] is False, "wanted flag %r" % results[0])
        status, body = app.post("/api/collection/search", {"q": "artist 245"})
        check(json.loads(body)["results"][0]["wanted"] is True, "release 245 is wanted")
        status, body = app.post("/api/collection/search", {"q": "wax 001"})
        results = json.loads(body)["results"]
        check(results and results[0]["catno"] == "WAX-001", "wax 001 found %r" % results)

        # A failing page keeps the copy and its last sync.
        with fake.lock:
            fake.mode = "page2"
        sync_and_wait("Discogs answered with error 500.")
        check(counts(db_path) == (owned, wanted, rows, last), "the copy changed after a failure")

        # A 429 with Retry-After 2 is retried at least 2 s later.
        with fake.lock:
            fake.mode = "429"
            fake.log.clear()
        sync_and_wait("270 records in the local copy.")
        with fake.lock:
            log = list(fake.log)
        check(log[0][2] == 429 and log[1][1] == log[0][1], "the 429 was not retried: %r" % log[:2])
        check(log[1][0] - log[0][0] >= 2.0 - 0.01, "retried after %.2f s" % (log[1][0] - log[0][0]))
        check(counts(db_path)[3] != last, "lastSync did not move")
        app.stop(within=5)
    finally:
        if app.proc.poll() is None:
            app.proc.kill()
        server.shutdown()
        home.remove()
    print("collection_sync: ok")


if __name__ == "__main__":
    main()
