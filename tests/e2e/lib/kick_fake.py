"""A fake of Kick for the tests, on loopback: its sign-in page (GET /oauth/authorize allows at
once and redirects to the program's callback) and token endpoint (authorization
code with PKCE S256, refresh) and the public API the program calls (the channel lookup, posting,
the stream title, the chat-event subscription). The relay's Kick routes (fake_relay.FakeRelay)
use it in process: they exchange codes through exchange() and check bearer tokens with valid(),
and the chat the relay would receive through Kick's webhook is what say() adds. Every request is
kept in `log` as a dict (t, method, path, query, headers, body)."""
import base64
import hashlib
import json
import secrets
import threading
import urllib.parse
from recording_server import RecordingServer, matching

CLIENT_ID = "01FAKECLIENT0000000000000A"
SCOPE = "user:read channel:read channel:write chat:write events:subscribe"


def challenge(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


class KickFake:
    def __init__(self, cert=None, key=None, client_id=CLIENT_ID):
        self.client_id = client_id
        self.slug = "fakeslug"
        # 2^53 + 1: a client that reads it through a double loses the last digit.
        self.broadcaster_id = 9007199254740993
        self.subscription_status = 201
        self.expires_in = 3600
        self.lock = threading.Lock()
        self.log = []
        self.codes = {}     # code -> {"challenge", "redirect_uri"}
        self.issued = []    # every code given out
        self.access = set()
        self.refresh = set()
        self.chat = []      # (id, user, text), as the relay received them
        self.posts = []     # bodies posted to /chat
        self.titles = []
        self.http = RecordingServer(self._serve, ("GET", "POST", "PATCH"), cert, key)
        self.server, self.thread, self.port, self.scheme = self.http.server, self.http.thread, self.http.port, self.http.scheme

    def _serve(self, request):
        entry = request.entry()
        entry["raw"] = request.body
        with self.lock:
            self.log.append(entry)
            return self._answer(entry)

    def base(self):
        return "%s://127.0.0.1:%d" % (self.scheme, self.port)

    # --- What the sign-in page and the relay do in process ----------------------------------

    def authorize(self, query):
        """The user allows the sign-in: a code for the query of the authorization address, and
        the redirect with code and state; (None, reason) when the query is not Kick's."""
        with self.lock:
            return self._authorize(query)

    def _authorize(self, query):
        q = {k: v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
        if q.get("client_id") != self.client_id or q.get("response_type") != "code" \
                or q.get("code_challenge_method") != "S256" or not q.get("code_challenge") \
                or q.get("scope") != SCOPE or not q.get("state"):
            return None, "not a sign-in this fake allows: %r" % q
        code = secrets.token_urlsafe(12)
        self.codes[code] = {"challenge": q["code_challenge"], "redirect_uri": q.get("redirect_uri")}
        self.issued.append(code)
        sep = "&" if "?" in q["redirect_uri"] else "?"
        return code, q["redirect_uri"] + sep + urllib.parse.urlencode({"code": code, "state": q["state"]})

    def _tokens(self):
        access, refresh = "kick-access-" + secrets.token_hex(6), "kick-refresh-" + secrets.token_hex(6)
        self.access.add(access)
        self.refresh.add(refresh)
        return 200, {"access_token": access, "refresh_token": refresh, "expires_in": self.expires_in,
                     "token_type": "Bearer", "scope": SCOPE}

    def exchange(self, fields):
        """Kick's token endpoint for the fields of a code or refresh grant (the relay adds the
        client id and secret, which this fake does not ask for)."""
        with self.lock:
            return self._exchange(fields)

    def _exchange(self, fields):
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

    def valid(self, authorization):
        """Whether an Authorization header carries an access token this fake gave out."""
        token = (authorization or "")[len("Bearer "):] if (authorization or "").startswith("Bearer ") else ""
        with self.lock:
            return token in self.access

    def say(self, user, text):
        """A chat message in the channel, as Kick's webhook brings it to the relay."""
        with self.lock:
            self.chat.append((len(self.chat) + 1, user, text))

    def messages_after(self, after):
        """The chat after the cursor `after` (a message id as text, "" for all): (last, list)."""
        with self.lock:
            start = int(after) if after.isdigit() else 0
            rest = [m for m in self.chat if m[0] > start]
            last = str(rest[-1][0]) if rest else after
            return last, [{"user": user, "text": text} for _, user, text in rest]

    # --- Kick's public API -------------------------------------------------------------------

    def _answer(self, entry):
        method, path = entry["method"], entry["path"]
        if path == "/oauth/token" and method == "POST":
            fields = {k: v[0] for k, v in urllib.parse.parse_qs(entry["raw"].decode()).items()}
            status, answer = self._exchange(fields)
            return status, answer, []
        if path == "/oauth/authorize" and method == "GET":
            code, target = self._authorize(entry["raw_query"])
            if code is None:
                return 400, {"message": target}, []
            return 302, None, [("Location", target)]
        if not path.startswith("/public/v1/"):
            return 404, {"message": "Not Found"}, []
        auth = entry["headers"].get("Authorization", "")
        if not auth.startswith("Bearer ") or auth[len("Bearer "):] not in self.access:
            return 401, {"message": "Unauthorized"}, []
        body = json.loads(entry["raw"]) if entry["raw"] else {}
        route = path[len("/public/v1"):]
        if route == "/channels" and method == "GET":
            # Written by hand so the id goes out exactly as an integer.
            return 200, ('{"data":[{"broadcaster_user_id":%d,"slug":"%s","stream_title":""}],"message":"OK"}'
                         % (self.broadcaster_id, self.slug)).encode(), []
        if route == "/channels" and method == "PATCH":
            self.titles.append(body.get("stream_title"))
            return 204, None, []
        if route == "/chat" and method == "POST":
            self.posts.append(json.loads(entry["raw"], parse_int=int))
            return 200, {"data": {"is_sent": True, "message_id": secrets.token_hex(4)}, "message": "OK"}, []
        if route == "/events/subscriptions" and method == "POST":
            if self.subscription_status not in (200, 201):
                return self.subscription_status, {"message": "Refused"}, []
            return self.subscription_status, {"data": [{"name": e.get("name"), "version": e.get("version"),
                                                        "subscription_id": secrets.token_hex(4)}
                                                       for e in body.get("events", [])], "message": "OK"}, []
        return 404, {"message": "Not Found"}, []

    def requests(self, method=None, path=None):
        with self.lock:
            return matching(self.log, method, path)

    def stop(self):
        self.http.stop()
