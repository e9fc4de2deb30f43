#!/usr/bin/env python3
"""A fake TIDAL for the end-to-end scripts and the loopback client tests: one stdlib HTTP server
on loopback that stands for all four TIDAL hosts (point tidal-login, tidal-auth, tidal-api and
tidal-site at base()):
  GET  /authorize                  the sign-in page: the user allows at once, so a valid query
                                   (client id, "code", S256 challenge, scope, state) is answered
                                   with a 302 to its redirect_uri?code=...&state=...
  POST /v1/oauth2/token            authorization code with PKCE (the verifier must match the
                                   challenge) and refresh token; client_id in the form, no secret
  GET  /v2/users/me                the signed-in user (username, country)
  GET  /v2/tracks                  filter[isrc], countryCode, include=artists
  GET  /v2/searchResults           filter[query], countryCode, include=tracks,tracks.artists
  POST /v2/playlists               makes a playlist (201, with a TIDAL_SHARING link)
  POST /v2/playlists/<id>/relationships/items   adds a batch of tracks (201; with drop_items set,
                                   adds it and closes the connection without answering)
  GET  /playlist/<id>              the public playlist page
Every /v2 request needs a bearer token this fake gave out (else 401). Answers are JSON:API:
"data" plus "included" artists (and tracks, for a search).

Search: every track that shares a word (case aside, 3 letters or more) with the query, most
shared words first, then by id; the relationship lists them in that order while "included"
lists them by id, as the real service may.

Every request is kept in `log` as a dict (t, method, path, query, headers, body), with `t` the
time it arrived (time.time()).

Run as a script it serves until its standard input closes: it prints one JSON line
{"base", "client_id"}, then reads commands as JSON lines and answers each with one JSON line:
  {"dump": true}                       {"log": [{t, method, path, query, body}, ...], "playlists": {...}}
  {"set": {"create_status": 500, ...}} changes a setting (see TidalFake.__init__): {}
                                       ("drop_items": n hangs up on the next n item batches)
  {"limit": n}                         answers the next n /v2 requests 429: {}
  {"reset": true}                      forgets the log and the playlists: {}
"""
import base64
import hashlib
import json
import re
import secrets
import sys
import threading
import urllib.parse
from recording_server import RecordingServer

CLIENT_ID = "FAKETIDALCLIENT1"
SCOPE = "user.read playlists.read playlists.write"
JSONAPI = "application/vnd.api+json"

# The catalogue: artists by id, and tracks (id, title, version, isrc, artist ids).
ARTISTS = {
    "101": "Kraftwerk",
    "102": "Larry Heard",
    "103": "Robert Owens",
    "104": "Moodymann",
    "105": "Björk",
    "106": "Inner City",
}
TRACKS = [
    {"id": "1001", "title": "Autobahn", "version": "", "isrc": "DEA000000001", "artists": ["101"]},
    {"id": "1002", "title": "Computer Love", "version": "", "isrc": "DEA000000002", "artists": ["101"]},
    {"id": "1003", "title": "Trans-Europe Express", "version": "2009 Remaster", "isrc": "DEA000000003",
     "artists": ["101"]},
    {"id": "1004", "title": "Can You Feel It", "version": "", "isrc": "USA000000004", "artists": ["102"]},
    {"id": "1005", "title": "Bring Down The Walls", "version": "", "isrc": "USA000000005",
     "artists": ["102", "103"]},
    {"id": "1006", "title": "Shades Of Jae", "version": "", "isrc": "USB000000006", "artists": ["104"]},
    {"id": "1007", "title": "Joga", "version": "", "isrc": "GBA000000007", "artists": ["105"]},
    {"id": "1008", "title": "Big Fun", "version": "", "isrc": "GBB000000008", "artists": ["106"]},
    {"id": "1009", "title": "Good Life", "version": "", "isrc": "GBB000000009", "artists": ["106"]},
]


def challenge(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


def words(text):
    return {w for w in re.findall(r"\w+", text.lower()) if len(w) >= 3}


class TidalFake:
    def __init__(self, client_id=CLIENT_ID, username="dj", country="DE", expires_in=3600):
        self.client_id = client_id
        self.username = username
        self.country = country
        self.expires_in = expires_in
        self.create_status = 201   # the answer to POST /v2/playlists
        self.items_status = 201    # the answer to every item batch
        self.sharing = True        # the playlist answer carries a TIDAL_SHARING link
        self.limited = 0           # /v2 requests still to answer 429
        self.drop_items = 0        # item batches still to take and then hang up on, unanswered
        self.lock = threading.Lock()
        self.log = []
        self.codes = {}            # code -> {"challenge", "redirect_uri"}
        self.access = set()
        self.refresh = set()
        self.playlists = {}        # id -> {"attributes", "items": [track ids]}
        self.http = RecordingServer(self._serve, content_type=JSONAPI)
        self.server, self.thread, self.port = self.http.server, self.http.thread, self.http.port

    def _serve(self, request):
        entry = request.entry(query_lists=False)
        entry["raw"] = request.body
        with self.lock:
            self.log.append(entry)
            return self._answer(entry)

    def base(self):
        return "http://127.0.0.1:%d" % self.port

    # --- Sign-in ----------------------------------------------------------------------------

    def _authorize(self, q):
        if q.get("client_id") != self.client_id or q.get("response_type") != "code" \
                or q.get("code_challenge_method") != "S256" or not q.get("code_challenge") \
                or q.get("scope") != SCOPE or not q.get("state") or not q.get("redirect_uri"):
            return 400, b"Not a sign-in this fake allows.", [("Content-Type", "text/plain")]
        redirect = urllib.parse.urlsplit(q["redirect_uri"])
        if redirect.scheme != "http" or redirect.hostname not in ("localhost", "127.0.0.1"):
            return 400, b"Redirects go to this machine only.", [("Content-Type", "text/plain")]
        code = secrets.token_urlsafe(12)
        self.codes[code] = {"challenge": q["code_challenge"], "redirect_uri": q["redirect_uri"]}
        sep = "&" if "?" in q["redirect_uri"] else "?"
        location = q["redirect_uri"] + sep + urllib.parse.urlencode({"code": code, "state": q["state"]})
        return 302, b"", [("Location", location), ("Content-Type", "text/plain")]

    def _tokens(self):
        access, refresh = "tidal-access-" + secrets.token_hex(6), "tidal-refresh-" + secrets.token_hex(6)
        self.access.add(access)
        self.refresh.add(refresh)
        return 200, {"access_token": access, "refresh_token": refresh, "expires_in": self.expires_in,
                     "token_type": "Bearer", "scope": SCOPE, "user_id": 4242}

    def _token(self, fields):
        if fields.get("client_id") != self.client_id:
            return 401, {"error": "invalid_client"}
        grant = fields.get("grant_type")
        if grant == "authorization_code":
            pending = self.codes.pop(fields.get("code"), None)
            if pending is None or pending["redirect_uri"] != fields.get("redirect_uri") \
                    or challenge(fields.get("code_verifier") or "") != pending["challenge"]:
                return 400, {"error": "invalid_grant"}
            return self._tokens()
        if grant == "refresh_token" and fields.get("refresh_token") in self.refresh:
            self.refresh.discard(fields["refresh_token"])
            return self._tokens()
        return 400, {"error": "invalid_grant"}

    # --- JSON:API ---------------------------------------------------------------------------

    @staticmethod
    def _track(t):
        return {"id": t["id"], "type": "tracks",
                "attributes": {"title": t["title"], "version": t["version"], "isrc": t["isrc"]},
                "relationships": {"artists": {"data": [{"id": a, "type": "artists"} for a in t["artists"]]}}}

    @staticmethod
    def _artists(tracks):
        ids = sorted({a for t in tracks for a in t["artists"]})
        return [{"id": a, "type": "artists", "attributes": {"name": ARTISTS[a]}} for a in ids]

    @staticmethod
    def search(query):
        """The catalogue's answer to a search text: tracks in relevance order."""
        asked = words(query)
        scored = []
        for t in TRACKS:
            text = " ".join([ARTISTS[a] for a in t["artists"]] + [t["title"], t["version"]])
            shared = len(asked & words(text))
            if shared:
                scored.append((-shared, t["id"], t))
        return [t for _, _, t in sorted(scored)]

    def _api(self, entry, route):
        method, q = entry["method"], entry["query"]
        if self.limited > 0:
            self.limited -= 1
            return 429, {"errors": [{"status": "429", "code": "TOO_MANY_REQUESTS"}]}, []
        if route == "/users/me" and method == "GET":
            return 200, {"data": {"id": "4242", "type": "users",
                                  "attributes": {"username": self.username, "country": self.country}}}, []
        if route == "/tracks" and method == "GET":
            found = [t for t in TRACKS if t["isrc"] == q.get("filter[isrc]")]
            return 200, {"data": [self._track(t) for t in found], "included": self._artists(found)}, []
        if route == "/searchResults" and method == "GET":
            found = self.search(q.get("filter[query]", ""))
            return 200, {"data": {"id": q.get("filter[query]", ""), "type": "searchResults",
                                  "relationships": {"tracks": {"data": [{"id": t["id"], "type": "tracks"}
                                                                         for t in found]}}},
                         "included": [self._track(t) for t in sorted(found, key=lambda t: t["id"])]
                         + self._artists(found)}, []
        body = json.loads(entry["raw"]) if entry["raw"] else {}
        if route == "/playlists" and method == "POST":
            if self.create_status not in (200, 201):
                return self.create_status, {"errors": [{"status": str(self.create_status)}]}, []
            pid = "pl-%d" % (len(self.playlists) + 1)
            attributes = dict(body.get("data", {}).get("attributes", {}))
            self.playlists[pid] = {"attributes": attributes, "items": []}
            links = [{"href": "https://example.invalid/other/" + pid, "meta": {"type": "TIDAL_USER_SHARING"}}]
            if self.sharing:
                links.append({"href": "%s/playlist/%s?shared=1" % (self.base(), pid), "meta": {"type": "TIDAL_SHARING"}})
            attributes["externalLinks"] = links
            return 201, {"data": {"id": pid, "type": "playlists", "attributes": attributes}}, []
        m = re.fullmatch(r"/playlists/([^/]+)/relationships/items", route)
        if m and method == "POST":
            playlist = self.playlists.get(urllib.parse.unquote(m.group(1)))
            if playlist is None:
                return 404, {"errors": [{"status": "404"}]}, []
            if self.items_status not in (200, 201, 204):
                return self.items_status, {"errors": [{"status": str(self.items_status)}]}, []
            playlist["items"].extend(item.get("id") for item in body.get("data", []))
            if self.drop_items > 0:
                self.drop_items -= 1
                return None
            return self.items_status, None, []
        return 404, {"errors": [{"status": "404"}]}, []

    def _answer(self, entry):
        method, path = entry["method"], entry["path"]
        if path == "/authorize" and method == "GET":
            return self._authorize(entry["query"])
        if path == "/v1/oauth2/token" and method == "POST":
            fields = {k: v[0] for k, v in urllib.parse.parse_qs(entry["raw"].decode()).items()}
            status, answer = self._token(fields)
            return status, answer, [("Content-Type", "application/json")]
        if path.startswith("/playlist/") and method == "GET":
            return 200, b"<!doctype html><title>TIDAL playlist</title>", [("Content-Type", "text/html")]
        if not path.startswith("/v2/"):
            return 404, {"errors": [{"status": "404"}]}, []
        auth = entry["headers"].get("Authorization", "")
        if not auth.startswith("Bearer ") or auth[len("Bearer "):] not in self.access:
            return 401, {"errors": [{"status": "401"}]}, []
        return self._api(entry, path[len("/v2"):])

    # --- For the tests ----------------------------------------------------------------------

    def requests(self, method=None, path=None):
        with self.lock:
            return [e for e in self.log if (method is None or e["method"] == method)
                    and (path is None or e["path"] == path)]

    def dump(self):
        with self.lock:
            log = [{"t": e["t"], "method": e["method"], "path": e["path"], "query": e["query"],
                    "raw_query": e["raw_query"],
                    "body": json.loads(e["raw"]) if e["raw"] and e["path"].startswith("/v2/") else None}
                   for e in self.log]
            return {"log": log, "playlists": self.playlists}

    def stop(self):
        self.http.stop()


def main():
    fake = TidalFake()
    print(json.dumps({"base": fake.base(), "client_id": fake.client_id}), flush=True)
    for line in sys.stdin:
        if not line.strip():
            continue
        command = json.loads(line)
        answer = {}
        with fake.lock:
            for key, value in command.get("set", {}).items():
                if not hasattr(fake, key):
                    answer = {"error": "no setting " + key}
                else:
                    setattr(fake, key, value)
            if "limit" in command:
                fake.limited = int(command["limit"])
            if command.get("reset"):
                fake.log.clear()
                fake.playlists.clear()
        if command.get("dump"):
            answer = fake.dump()
        print(json.dumps(answer), flush=True)
    fake.stop()


if __name__ == "__main__":
    main()
