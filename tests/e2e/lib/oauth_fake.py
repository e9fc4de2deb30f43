"""A fake Spotify and a fake Google/YouTube for the loopback client tests and the end-to-end
scripts: one stdlib HTTP server on loopback that answers as

  Spotify accounts   GET /authorize (302 back to the redirect), POST /api/token
  Spotify Web API    GET /v1/me, GET /v1/search, POST /v1/users/<id>/playlists,
                     POST /v1/playlists/<id>/tracks
  Google accounts    GET /o/oauth2/v2/auth (302 back to the redirect)
  Google OAuth       POST /token (client_id and client_secret both required)
  YouTube Data API   GET /youtube/v3/channels, GET /youtube/v3/search,
                     POST /youtube/v3/playlists, POST /youtube/v3/playlistItems

Codes are single-use and bound to the PKCE challenge (S256), the redirect and the client
they were issued for. API routes want a bearer the fake issued. Every request is recorded.

Run as a script it serves until its standard input closes: it prints one JSON line
{"port", "base"}, reads commands as JSON lines ({"dump": true}) and answers "dump" with a
JSON line of everything recorded."""
import base64
import hashlib
import json
import sys
import threading
import urllib.parse
from recording_server import RecordingServer

SPOTIFY_SCOPE = "playlist-modify-private playlist-modify-public"
YOUTUBE_SCOPE = "https://www.googleapis.com/auth/youtube"

# The catalogue both services search: (id, artist, title, isrc).
CATALOGUE = [
    ("trk-1", "Daft Punk", "One More Time", "GBDUW0000053"),
    ("trk-2", "Björk", "Jóga", "GBAKW9700012"),
]


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


class OAuthFake:
    def __init__(self, google_secret="fake-google-secret"):
        self.google_secret = google_secret
        self.requests = []   # {"method", "path", "headers" (lower-case names), "body", "form"/"json"}
        self.codes = {}      # code -> {"service", "client_id", "redirect_uri", "challenge"}
        self.tokens = {}     # access token -> service
        self.refresh = {}    # refresh token -> (service, client_id)
        self.playlists = []  # {"service", "id", "body", "items": [...]}
        self.lock = threading.Lock()
        self._count = 0
        self._http = None

    # --- Serving ---------------------------------------------------------------------------

    def start(self):
        self._http = RecordingServer(self._serve, http11=False)
        return self

    def stop(self):
        if self._http:
            self._http.server.shutdown()

    @property
    def port(self):
        return self._http.port

    @property
    def base(self):
        return "http://127.0.0.1:%d" % self.port

    def endpoints(self):
        """The GROOVRA_TEST_ENDPOINTS entries that point the program here."""
        return {name: self.base for name in
                ("spotify-accounts", "spotify-api", "google-accounts", "google-oauth", "youtube-api")}

    def _next(self, prefix):
        self._count += 1
        return "%s-%d" % (prefix, self._count)

    def _serve(self, request):
        status, answer, location = self._answer(request)
        return status, answer, [("Location", location)] if location else []

    # --- HTTP ------------------------------------------------------------------------------

    def _answer(self, request):
        entry = request.parsed()
        del entry["t"]
        with self.lock:
            self.requests.append(entry)
            query = dict(urllib.parse.parse_qsl(request.raw_query, keep_blank_values=True))
            answer = self._route(request.method, request.path, query, entry["headers"], entry)
        return answer if len(answer) == 3 else answer + (None,)

    def _route(self, method, path, query, headers, entry):
        if method == "GET" and path == "/authorize":
            return self._authorize("spotify", query, SPOTIFY_SCOPE)
        if method == "GET" and path == "/o/oauth2/v2/auth":
            return self._authorize("youtube", query, YOUTUBE_SCOPE)
        if method == "POST" and path == "/api/token":
            return self._token("spotify", entry.get("form", {}))
        if method == "POST" and path == "/token":
            return self._token("youtube", entry.get("form", {}))
        service = "spotify" if path.startswith("/v1/") else "youtube" if path.startswith("/youtube/v3/") else None
        if service is None:
            return 404, {"error": {"code": 404, "message": "Not found"}}
        bearer = headers.get("authorization", "")
        if not bearer.startswith("Bearer ") or self.tokens.get(bearer[7:]) != service:
            return 401, {"error": {"status": 401, "message": "Invalid access token"}}
        if service == "spotify":
            return self._spotify(method, path[len("/v1"):], query, entry)
        return self._youtube(method, path[len("/youtube/v3"):], query, entry)

    def _authorize(self, service, query, scope):
        needed = ("client_id", "redirect_uri", "state", "code_challenge")
        if any(not query.get(key) for key in needed) or query.get("response_type") != "code" \
                or query.get("code_challenge_method") != "S256" or query.get("scope") != scope:
            return 400, {"error": "invalid_request"}
        if service == "youtube" and (query.get("access_type") != "offline" or query.get("prompt") != "consent"):
            return 400, {"error": "invalid_request"}
        code = self._next("code")
        self.codes[code] = {"service": service, "client_id": query["client_id"],
                            "redirect_uri": query["redirect_uri"], "challenge": query["code_challenge"]}
        back = query["redirect_uri"] + "?" + urllib.parse.urlencode({"code": code, "state": query["state"]})
        return 302, None, back

    def _client_ok(self, service, form, client_id):
        if form.get("client_id") != client_id:
            return False
        return service != "youtube" or form.get("client_secret") == self.google_secret

    def _issue(self, service, client_id):
        access, refresh = self._next("access"), self._next("refresh")
        self.tokens[access] = service
        self.refresh[refresh] = (service, client_id)
        return 200, {"access_token": access, "refresh_token": refresh, "expires_in": 3600, "token_type": "Bearer"}

    def _token(self, service, form):
        grant = form.get("grant_type")
        if grant == "authorization_code":
            issued = self.codes.pop(form.get("code", ""), None)  # a code works once
            if not issued or issued["service"] != service or issued["redirect_uri"] != form.get("redirect_uri") \
                    or challenge_of(form.get("code_verifier", "")) != issued["challenge"] \
                    or not self._client_ok(service, form, issued["client_id"]):
                return 400, {"error": "invalid_grant", "error_description": "Invalid authorization code"}
            return self._issue(service, issued["client_id"])
        if grant == "refresh_token":
            known = self.refresh.get(form.get("refresh_token", ""))
            if not known or known[0] != service or not self._client_ok(service, form, known[1]):
                return 400, {"error": "invalid_grant"}
            return self._issue(service, known[1])
        return 400, {"error": "unsupported_grant_type"}

    @staticmethod
    def _matches(text, item):
        _, artist, title, isrc = item
        text = text.lower()
        if text.startswith("isrc:"):
            return text[5:] == isrc.lower()
        return title.lower() in text

    def _spotify(self, method, path, query, entry):
        if method == "GET" and path == "/me":
            return 200, {"id": "fakeuser", "display_name": "Fake User"}
        if method == "GET" and path == "/search":
            items = [{"id": i, "name": t, "artists": [{"name": a}], "external_ids": {"isrc": c}}
                     for (i, a, t, c) in CATALOGUE if self._matches(query.get("q", ""), (i, a, t, c))]
            return 200, {"tracks": {"items": items[:int(query.get("limit", "20"))]}}
        parts = path.split("/")
        if method == "POST" and len(parts) == 4 and parts[1] == "users" and parts[3] == "playlists":
            if parts[2] != "fakeuser":
                return 403, {"error": {"status": 403, "message": "You cannot create a playlist for another user"}}
            playlist = {"service": "spotify", "id": self._next("sp-list"), "body": entry.get("json"), "items": []}
            self.playlists.append(playlist)
            return 201, {"id": playlist["id"],
                         "external_urls": {"spotify": "https://open.spotify.test/playlist/" + playlist["id"]}}
        if method == "POST" and len(parts) == 4 and parts[1] == "playlists" and parts[3] == "tracks":
            for playlist in self.playlists:
                if playlist["service"] == "spotify" and playlist["id"] == parts[2]:
                    uris = (entry.get("json") or {}).get("uris", [])
                    if len(uris) > 100:
                        return 400, {"error": {"status": 400, "message": "Too many ids requested"}}
                    playlist["items"] += uris
                    return 201, {"snapshot_id": self._next("snap")}
            return 404, {"error": {"status": 404, "message": "Not found"}}
        return 404, {"error": {"status": 404, "message": "Service not found"}}

    def _youtube(self, method, path, query, entry):
        if method == "GET" and path == "/channels" and query.get("mine") == "true":
            return 200, {"items": [{"id": "UCfakechannel", "snippet": {"title": "Fake Channel"}}]}
        if method == "GET" and path == "/search":
            if query.get("type") != "video" or query.get("videoCategoryId") != "10":
                return 400, {"error": {"code": 400, "message": "Bad search", "errors": [{"reason": "invalid"}]}}
            items = [{"id": {"kind": "youtube#video", "videoId": "yt-" + i},
                      "snippet": {"title": "%s - %s (Official Audio)" % (a, t), "channelTitle": a + " - Topic"}}
                     for (i, a, t, c) in CATALOGUE if self._matches(query.get("q", ""), (i, a, t, c))]
            return 200, {"items": items[:int(query.get("maxResults", "5"))]}
        if method == "POST" and path == "/playlists":
            body = entry.get("json") or {}
            if body.get("status", {}).get("privacyStatus") not in ("private", "public", "unlisted"):
                return 400, {"error": {"code": 400, "message": "Bad privacy status"}}
            playlist = {"service": "youtube", "id": self._next("PLfake"), "body": body, "items": []}
            self.playlists.append(playlist)
            return 200, {"kind": "youtube#playlist", "id": playlist["id"]}
        if method == "POST" and path == "/playlistItems":
            snippet = (entry.get("json") or {}).get("snippet", {})
            for playlist in self.playlists:
                if playlist["service"] == "youtube" and playlist["id"] == snippet.get("playlistId"):
                    playlist["items"].append(snippet.get("resourceId", {}).get("videoId"))
                    return 200, {"kind": "youtube#playlistItem", "id": self._next("item")}
            return 404, {"error": {"code": 404, "message": "Playlist not found",
                                   "errors": [{"reason": "playlistNotFound"}]}}
        return 404, {"error": {"code": 404, "message": "Not found"}}

    def dump(self):
        with self.lock:
            return {"requests": list(self.requests), "playlists": [dict(p) for p in self.playlists]}


def main():
    fake = OAuthFake().start()
    print(json.dumps({"port": fake.port, "base": fake.base, "google_secret": fake.google_secret}), flush=True)
    for line in sys.stdin:
        command = json.loads(line)
        if command.get("dump"):
            print(json.dumps(fake.dump()), flush=True)
    fake.stop()


if __name__ == "__main__":
    main()
