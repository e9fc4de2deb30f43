"""The HTTP side every loopback fake shares: a stdlib threading server on 127.0.0.1 (TLS when
given a certificate) that reads each request whole, hands it to the fake and writes the answer.
What a fake records of a request, and how it answers, stays the fake's own."""
import json
import socket
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Request:
    """One request as it arrived: method, target (path and query as sent), path, raw_query,
    headers (as sent), body (bytes) and t (time.time() on arrival)."""

    def __init__(self, method, target, headers, body):
        self.t = time.time()
        self.method = method
        self.target = target
        url = urllib.parse.urlsplit(target)
        self.path = url.path
        self.raw_query = url.query
        self.headers = headers
        self.body = body

    def query_lists(self):
        return urllib.parse.parse_qs(self.raw_query, keep_blank_values=True)

    def query(self):
        """Each query name's first value."""
        return {k: v[0] for k, v in self.query_lists().items()}

    def lower_headers(self):
        return {name.lower(): value for name, value in self.headers.items()}

    def parsed(self):
        """The record the Twitch and OAuth fakes keep: t, method, path (the target), headers (names in
        lower case), body (text), and its fields as "form" or "json" where it reads as one."""
        entry = {"t": self.t, "method": self.method, "path": self.target, "headers": self.lower_headers(),
                 "body": self.body.decode("utf-8", "replace")}
        if entry["headers"].get("content-type", "").startswith("application/x-www-form-urlencoded"):
            entry["form"] = dict(urllib.parse.parse_qsl(entry["body"], keep_blank_values=True))
        elif self.body:
            try:
                entry["json"] = json.loads(self.body)
            except ValueError:
                pass
        return entry

    def entry(self, query_lists=True):
        """The record the relay, Kick and TIDAL fakes keep: t, method, path, query, raw_query, headers."""
        return {"t": self.t, "method": self.method, "path": self.path,
                "query": self.query_lists() if query_lists else self.query(),
                "raw_query": self.raw_query, "headers": dict(self.headers.items())}


def matching(entries, method=None, path=None):
    """The recorded entries of that method and path (either left out: any)."""
    return [e for e in entries if (method is None or e["method"] == method) and (path is None or e["path"] == path)]


class RecordingServer:
    """Serves `respond(request)` on a free loopback port (or `port`) from a daemon thread, at once.
    `respond` returns (status, answer, headers): answer None (no body), bytes, or a value sent
    as JSON; headers a list of (name, value) pairs, Content-Type `content_type` unless one of
    them names it. `respond` returning None closes the connection without an answer.
    `after(request)` runs once the answer is written."""

    def __init__(self, respond, methods=("GET", "POST"), cert=None, key=None,
                 content_type="application/json", http11=True, after=None, port=0):
        open_connections = self.open_connections = set()

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1" if http11 else "HTTP/1.0"

            def setup(self):
                super().setup()
                open_connections.add(self.connection)

            def finish(self):
                open_connections.discard(self.connection)
                super().finish()

            def log_message(self, *args):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, self.path, self.headers, body)
                answered = respond(request)
                if answered is None:
                    # Taken, and the connection closes with no answer: a dropped link.
                    self.close_connection = True
                    return
                status, answer, headers = answered
                if answer is None:
                    data = b""
                else:
                    data = answer if isinstance(answer, bytes) else json.dumps(answer).encode()
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                if not any(name.lower() == "content-type" for name, _ in headers):
                    self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                self.wfile.flush()
                if after:
                    after(request)

        for method in methods:
            setattr(Handler, "do_" + method, Handler._serve)
        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        if cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.scheme = "https" if cert else "http"
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def base(self):
        return "%s://127.0.0.1:%d" % (self.scheme, self.port)

    def stop(self):
        """Gone as a stopped server is: kept-alive connections are cut too, or a client would
        go on being answered over them."""
        self.server.shutdown()
        self.server.server_close()
        for connection in list(self.open_connections):
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
