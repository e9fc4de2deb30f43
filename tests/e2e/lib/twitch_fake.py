"""A fake Twitch for the end-to-end scripts and the loopback client tests: one stdlib HTTP server
on loopback for the OAuth routes (/oauth2/device, /oauth2/token) and the Helix routes
(/helix/users, /helix/eventsub/subscriptions, /helix/chat/messages, /helix/channels), and an
EventSub WebSocket server (python3-websockets) on two loopback ports, so that a
session_reconnect can move the client from the first to the second. Every HTTP request and
every socket opening and closing is recorded (requests with their arrival time "t").

Run as a script it serves until its standard input closes: it prints one JSON line with its
ports, reads commands as JSON lines ({"notify": text}, {"reconnect": 1}, {"revoke": true},
{"dump": true}) and answers "dump" with a JSON line of everything recorded."""
import asyncio
import json
import sys
import threading
import urllib.parse
from recording_server import RecordingServer

import websockets

DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"


class TwitchFake:
    def __init__(self, user_code="ABCD-1234", pending_polls=2, login="fakeuser", user_id="1001",
                 interval=2, expires_in=1800, keepalive=10, subscription_status=202):
        self.user_code = user_code
        self.device_code = "device-code-1"
        self.pending_polls = pending_polls  # "authorization_pending" answers before the token
        self.login = login
        self.user_id = user_id
        self.interval = interval
        self.expires_in = expires_in
        self.keepalive = keepalive
        self.subscription_status = subscription_status
        self.chat_status = 200
        self.title_status = 204
        self.access = "fake-access-1"
        self.refresh = "fake-refresh-1"
        self.requests = []  # {"method", "path", "headers" (names in lower case), "body", "form" or "json"}
        self.sockets = []   # {"port", "session", "closed": close code or None}
        self.lock = threading.Lock()
        self._polls = 0
        self._live = {}     # session id -> (websocket, record)
        self._loop = None
        self._http = None
        self.ws_ports = []

    # --- Serving ---------------------------------------------------------------------------

    def start(self):
        self._http = RecordingServer(lambda r: (*self._answer(r), []), ("GET", "POST", "PATCH"), http11=False)
        ready = threading.Event()
        threading.Thread(target=self._run_sockets, args=(ready,), daemon=True).start()
        ready.wait(10)
        return self

    def stop(self):
        if self._http:
            self._http.server.shutdown()
        if self._loop:
            self._loop.call_soon_threadsafe(self._loop.stop)

    @property
    def http_port(self):
        return self._http.port

    def endpoints(self):
        """The GROOVRA_TEST_ENDPOINTS entries that point the program here."""
        http = "http://127.0.0.1:%d" % self.http_port
        return {"twitch-id": http, "twitch-api": http, "twitch-site": http,
                "twitch-eventsub": "ws://127.0.0.1:%d" % self.ws_ports[0]}

    # --- HTTP ------------------------------------------------------------------------------

    def _answer(self, request):
        entry = request.parsed()
        with self.lock:
            self.requests.append(entry)
            return self._route(request.method, request.path, urllib.parse.parse_qs(request.raw_query), entry["headers"], entry)

    def _bearer_ok(self, headers):
        return headers.get("authorization") == "Bearer " + self.access and bool(headers.get("client-id"))

    def _route(self, method, path, query, headers, entry):
        form = entry.get("form", {})
        if method == "POST" and path == "/oauth2/device":
            if not form.get("client_id"):
                return 400, {"status": 400, "message": "missing client id"}
            return 200, {"device_code": self.device_code, "user_code": self.user_code,
                         "verification_uri": "http://127.0.0.1:%d/activate" % self.http_port,
                         "interval": self.interval, "expires_in": self.expires_in}
        if method == "POST" and path == "/oauth2/token":
            if form.get("grant_type") == DEVICE_GRANT and form.get("device_code") == self.device_code:
                self._polls += 1
                if self._polls <= self.pending_polls:
                    return 400, {"status": 400, "message": "authorization_pending"}
                return 200, {"access_token": self.access, "refresh_token": self.refresh, "expires_in": 14400,
                             "scope": form.get("scopes", "").split(), "token_type": "bearer"}
            if form.get("grant_type") == "refresh_token" and form.get("refresh_token") == self.refresh:
                return 200, {"access_token": self.access, "refresh_token": self.refresh, "expires_in": 14400}
            return 400, {"status": 400, "message": "Invalid refresh token"}
        if not path.startswith("/helix/"):
            return 404, {"status": 404, "message": "Not Found"}
        if not self._bearer_ok(headers):
            return 401, {"status": 401, "message": "Invalid OAuth token"}
        if method == "GET" and path == "/helix/users":
            return 200, {"data": [{"id": self.user_id, "login": self.login, "display_name": self.login}]}
        if method == "POST" and path == "/helix/eventsub/subscriptions":
            session = entry.get("json", {}).get("transport", {}).get("session_id")
            if self.subscription_status == 202 and session not in self._live:
                return 400, {"status": 400, "message": "websocket transport session does not exist"}
            return self.subscription_status, {"data": [{"id": "sub-1", "status": "enabled"}]}
        if method == "POST" and path == "/helix/chat/messages":
            return self.chat_status, {"data": [{"message_id": "m-%d" % len(self.requests), "is_sent": True}]}
        if method == "PATCH" and path == "/helix/channels":
            if query.get("broadcaster_id") != [self.user_id]:
                return 400, {"status": 400, "message": "broadcaster_id"}
            return self.title_status, None
        return 404, {"status": 404, "message": "Not Found"}

    # --- EventSub --------------------------------------------------------------------------

    def _run_sockets(self, ready):
        self._loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self._loop)

        async def serve():
            for _ in range(2):
                server = await websockets.serve(self._session, "127.0.0.1", 0)
                self.ws_ports.append(server.sockets[0].getsockname()[1])
            ready.set()

        self._loop.run_until_complete(serve())
        self._loop.run_forever()

    async def _session(self, socket, path=None):
        port = socket.local_address[1]
        with self.lock:
            session = "session-%d" % (len(self.sockets) + 1)
            record = {"port": port, "path": getattr(socket, "path", path), "session": session, "closed": None}
            self.sockets.append(record)
            self._live[session] = (socket, record)
        await socket.send(json.dumps(self._message("session_welcome", {"session": {
            "id": session, "status": "connected", "keepalive_timeout_seconds": self.keepalive,
            "reconnect_url": None}})))
        keeper = asyncio.ensure_future(self._keep_alive(socket))
        try:
            async for _ in socket:
                pass  # clients send nothing that matters
        except websockets.ConnectionClosed:
            pass
        finally:
            keeper.cancel()
            with self.lock:
                record["closed"] = socket.close_code
                self._live.pop(session, None)

    async def _keep_alive(self, socket):
        while True:
            await asyncio.sleep(max(1, self.keepalive / 2))
            await socket.send(json.dumps(self._message("session_keepalive", {})))

    @staticmethod
    def _message(kind, payload):
        return {"metadata": {"message_id": "m", "message_type": kind, "message_timestamp": "2026-01-01T00:00:00Z"},
                "payload": payload}

    def _broadcast(self, message):
        async def send():
            for socket, _ in list(self._live.values()):
                await socket.send(json.dumps(message))
        asyncio.run_coroutine_threadsafe(send(), self._loop).result(10)

    def notify(self, text, user="Viewer", user_id="2002"):
        """A chat message from a viewer to every live socket."""
        self._broadcast(self._message("notification", {
            "subscription": {"type": "channel.chat.message", "version": "1"},
            "event": {"broadcaster_user_id": self.user_id, "chatter_user_id": user_id,
                      "chatter_user_login": user.lower(), "chatter_user_name": user,
                      "message": {"text": text, "fragments": []}}}))

    def reconnect(self, to=1):
        """Asks the live sockets to move to the socket port number `to` (0 or 1)."""
        url = "ws://127.0.0.1:%d/ws" % self.ws_ports[to]
        self._broadcast(self._message("session_reconnect", {"session": {"reconnect_url": url}}))

    def revoke(self):
        self._broadcast(self._message("revocation", {"subscription": {"status": "authorization_revoked"}}))

    def dump(self):
        with self.lock:
            return {"requests": list(self.requests), "sockets": [dict(s) for s in self.sockets]}


def main():
    fake = TwitchFake().start()
    print(json.dumps({"http": fake.http_port, "ws": fake.ws_ports}), flush=True)
    for line in sys.stdin:
        command = json.loads(line)
        if "notify" in command:
            fake.notify(command["notify"])
        if "reconnect" in command:
            fake.reconnect(command["reconnect"])
        if command.get("revoke"):
            fake.revoke()
        if command.get("dump"):
            print(json.dumps(fake.dump()), flush=True)
    fake.stop()


if __name__ == "__main__":
    main()
