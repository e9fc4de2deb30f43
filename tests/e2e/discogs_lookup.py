#!/usr/bin/python3
"""Release search, cover look-up and release tracklists of the built program against loopback
fakes of Discogs and the iTunes search that log the time of every request."""
import json
import os
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, free_port, read_json, wait_for  # noqa: E402

USER_AGENT = "Groovra/1.0.0 +https://groovra.app"
TOKEN = "e2e-token"
RELEASE = 4242

FALLBACK_HIT = {"id": 77, "title": "Fallback Artist - Fallback Title", "label": ["Fake Label"], "year": "1996",
                "country": "NL", "catno": "FL 01", "format": ["Vinyl", "12\"", "45 RPM"], "uri": "/release/77"}
RELEASE_ANSWER = {"id": RELEASE, "artists": [{"name": "Release Artist"}], "tracklist": [
    {"type_": "heading", "title": "Side A"},
    {"position": "A1", "title": "Opening", "type_": "track"},
    {"position": "A2", "title": "Index", "type_": "index", "sub_tracks": [
        {"position": "A2a", "title": "Part One", "type_": "track"},
        {"position": "A2b", "title": "Part Two", "type_": "track",
         "artists": [{"name": "Guest"}]}]},
    {"position": "B1", "title": "", "type_": "track"},
]}


class Fake(BaseHTTPRequestHandler):
    """One handler class per fake; `log` keeps (monotonic time, path, headers)."""
    protocol_version = "HTTP/1.1"
    log = []
    answer = None

    def do_GET(self):
        type(self).log.append((time.monotonic(), self.path, dict(self.headers)))
        status, body, delay = type(self).answer(self.path)
        if delay:
            time.sleep(delay)
        data = json.dumps(body).encode()
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except OSError:
            pass  # the program gave up first

    def log_message(self, *args):
        pass


def discogs_answer(path):
    parts = urllib.parse.urlsplit(path)
    query = dict(urllib.parse.parse_qsl(parts.query))
    if parts.path == "/database/search":
        if "q" in query:
            return 200, {"results": [FALLBACK_HIT]}, 0
        return 200, {"results": []}, 0
    if parts.path == "/releases/%d" % RELEASE:
        return 200, RELEASE_ANSWER, 0
    return 404, {"message": "Not found"}, 0


def itunes_answer(path):
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(path).query))
    if query.get("term", "").startswith("Silent"):
        return 200, {"results": []}, 8  # answers long after the program stopped waiting
    return 200, {"resultCount": 1, "results": [{
        "artworkUrl100": "https://is1.example/image/thumb/100x100bb.jpg", "collectionName": "iTunes Album"}]}, 0


def serve(handler):
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1]


def searches():
    return [entry for entry in DiscogsFake.log if entry[1].startswith("/database/search")]


class DiscogsFake(Fake):
    log = []
    answer = staticmethod(discogs_answer)


class ITunesFake(Fake):
    log = []
    answer = staticmethod(itunes_answer)


def logged_rows(home):
    folders = home.set_folders()
    if not folders:
        return []
    doc = read_json(os.path.join(folders[-1], "tracklist.json"))
    return doc.get("tracks", []) if doc else []


def main():
    binary = sys.argv[1]
    discogs, discogs_base = serve(DiscogsFake)
    itunes, itunes_base = serve(ITunesFake)
    home = Home({"port": free_port(), "deviceUID": "", "discogsToken": " %s \n" % TOKEN})
    endpoints = os.path.join(home.dir, "endpoints.json")
    with open(endpoints, "w") as f:
        json.dump({"discogs-api": discogs_base, "itunes": itunes_base}, f)
    app = Groovra(binary, home, {"GROOVRA_TEST_ENDPOINTS": endpoints})
    try:
        # The first query finds nothing; the free-text fallback names the release.
        status, body = app.post("/api/search", {"artist": "Nothing", "title": "Here"})
        check(status == 200, "search answered %d %r" % (status, body))
        answer = json.loads(body)
        check(answer["ok"] and answer["configured"], "search answer %r" % answer)
        hit = answer["results"][0]
        print("fallback hit:", json.dumps(hit))
        check(hit["id"] == 77 and hit["artist"] == "Fallback Artist" and hit["title"] == "Fallback Title"
              and hit["label"] == "Fake Label" and hit["format"] == "Vinyl, 12\"", "hit %r" % hit)
        asked = searches()
        check(len(asked) == 2, "two requests expected, the fake saw %r" % [a[1] for a in asked])
        check(asked[0][1] == "/database/search?artist=Nothing&per_page=8&track=Here&type=release", asked[0][1])
        check(asked[1][1] == "/database/search?per_page=8&q=Nothing%20Here&type=release", asked[1][1])
        for _, path, headers in asked:
            check(headers.get("User-Agent") == USER_AGENT, "User-Agent %r" % headers.get("User-Agent"))
            check(headers.get("Authorization") == "Discogs token=" + TOKEN,
                  "Authorization %r" % headers.get("Authorization"))
        spacing = asked[1][0] - asked[0][0]
        check(spacing >= 1.1, "the fallback came %.3f s after the first query" % spacing)

        # The same search in other letter case is answered from the cache.
        status, again = app.post("/api/search", {"artist": "NOTHING", "title": "here"})
        check(status == 200 and json.loads(again) == answer, "cached answer %r" % again)
        check(len(searches()) == 2, "the cached search asked again")

        # A typed track without a release gets the iTunes cover, enlarged, and its album.
        status, body = app.post("/api/manual", {"artist": "Cover", "title": "Song"})
        check(status == 200, "manual answered %d %r" % (status, body))
        row = wait_for(lambda: next((r for r in logged_rows(home) if r.get("title") == "Song"), None), 5,
                       "the typed track in tracklist.json")
        check(row["art"].endswith("600x600bb.jpg") and row["album"] == "iTunes Album", "row %r" % row)
        check(ITunesFake.log[-1][1] == "/search?term=Cover%20Song&entity=song&limit=1", ITunesFake.log[-1][1])
        check(ITunesFake.log[-1][2].get("User-Agent") == USER_AGENT and "Authorization" not in ITunesFake.log[-1][2],
              "iTunes headers %r" % ITunesFake.log[-1][2])

        # A silent iTunes search holds the entry back 5 seconds at most.
        started = time.monotonic()
        status, body = app.post("/api/manual", {"artist": "Silent", "title": "Server"})
        row = wait_for(lambda: next((r for r in logged_rows(home) if r.get("title") == "Server"), None), 6,
                       "the track after a silent iTunes")
        waited = time.monotonic() - started
        check(status == 200 and waited <= 5.5, "logged %.2f s after the entry (status %d)" % (waited, status))
        check(row["art"] == "" and row["album"] == "", "row %r" % row)

        # A collection release's tracks: fetched once, then served from the local copy.
        status, first = app.post("/api/collection/tracks", {"id": RELEASE})
        check(status == 200, "tracks answered %d %r" % (status, first))
        status, second = app.post("/api/collection/tracks", {"id": RELEASE})
        check(status == 200 and json.loads(first) == json.loads(second), "%r then %r" % (first, second))
        expected = [["A1", "Opening", "Release Artist"], ["A2a", "Part One", "Release Artist"],
                    ["A2b", "Part Two", "Guest"]]
        tracks = json.loads(first)["tracks"]
        check([[t["position"], t["title"], t["artist"]] for t in tracks] == expected, "tracks %r" % tracks)
        fetched = [e for e in DiscogsFake.log if e[1] == "/releases/%d" % RELEASE]
        check(len(fetched) == 1, "the fake saw %d release requests" % len(fetched))
        check(fetched[0][2].get("Authorization") == "Discogs token=" + TOKEN, "release request headers %r" % fetched[0][2])
        stored = subprocess.run(["sqlite3", "-readonly", os.path.join(home.support, "collection.sqlite"),
                                 "SELECT json FROM tracks WHERE id = %d" % RELEASE],
                                check=True, capture_output=True, text=True).stdout.strip()
        check(stored == json.dumps(expected, separators=(",", ":")), "stored %r" % stored)
    finally:
        app.stop()
        discogs.shutdown()
        itunes.shutdown()
        home.remove()
    print("fallback spacing: %.3f s" % spacing)


if __name__ == "__main__":
    main()
