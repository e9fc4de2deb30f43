#!/usr/bin/python3
"""Access from another machine on the network: without the control key every keyed route
answers 401, with the key each one works.

The test makes two network namespaces of its own and joins them with a veth pair whose test
addresses exist only inside them; neither has a default route, so nothing can leave them. The
program runs in one (its phone link names its address there) and curl in the other.

Run by ctest as: remote_access.py <groovra binary> <build dir>   (needs root for the namespaces)
"""
import ctypes
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, fail, free_port  # noqa: E402

SERVER_ADDR = "10.254.13.1"
CLIENT_ADDR = "10.254.13.2"
LOCKED = "Unauthorized. Open the link or scan the code shown in Groovra."
CSP = "default-src 'none'; style-src 'unsafe-inline'; img-src data:"
PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000d4944415478da63f8cfc0f01f0005000201ad2a3d1d0000000049454e44ae426082")


def die_with_parent():
    # A child left behind would keep its namespace alive.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Namespace:
    """A network namespace held open by a sleeping process of its own."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "900"], preexec_fn=die_with_parent)
        mine = os.readlink("/proc/self/ns/net")
        deadline = time.time() + 5
        while time.time() < deadline:
            try:
                if os.readlink("/proc/%d/ns/net" % self.holder.pid) != mine:
                    return
            except FileNotFoundError:
                pass
            time.sleep(0.02)
        fail("unshare --net did not make a namespace (is this root?)")

    def prefix(self):
        return ["nsenter", "-t", str(self.holder.pid), "-n", "--"]

    def run(self, *cmd, timeout=15):
        done = subprocess.run([*self.prefix(), *cmd], capture_output=True, timeout=timeout)
        check(done.returncode == 0, "%s failed: %s" % (" ".join(cmd), done.stderr.decode(errors="replace")))
        return done.stdout.decode(errors="replace")

    def close(self):
        self.holder.kill()
        self.holder.wait()


def join(server, client):
    server.run("ip", "link", "set", "lo", "up")
    client.run("ip", "link", "set", "lo", "up")
    # Made inside the server's namespace with its peer placed straight into the client's:
    # the link never appears anywhere else.
    server.run("ip", "link", "add", "gvsrv0", "type", "veth", "peer", "name", "gvcli0",
               "netns", str(client.holder.pid))
    server.run("ip", "addr", "add", SERVER_ADDR + "/30", "dev", "gvsrv0")
    client.run("ip", "addr", "add", CLIENT_ADDR + "/30", "dev", "gvcli0")
    server.run("ip", "link", "set", "gvsrv0", "up")
    client.run("ip", "link", "set", "gvcli0", "up")
    for ns in (server, client):
        check(ns.run("ip", "route", "show", "default").strip() == "", "a namespace has a default route")
        links = sorted(line.split()[0].split("@")[0] for line in ns.run("ip", "-br", "link").splitlines())
        check(len(links) == 2 and "lo" in links, "unexpected links %r" % links)


class Curl:
    def __init__(self, client, port):
        self.client = client
        self.base = "http://%s:%d" % (SERVER_ADDR, port)

    def __call__(self, method, path, body=None, headers=(), url=None):
        """(status, headers as a dict of lower-case names, body) of one request."""
        cmd = ["curl", "-s", "-i", "--max-time", "10", "-X", method, url or self.base + path]
        for h in headers:
            cmd += ["-H", h]
        if body is not None:
            cmd += ["-H", "Content-Type: application/json", "--data-binary", json.dumps(body)]
        done = subprocess.run([*self.client.prefix(), *cmd], capture_output=True, timeout=20)
        check(done.returncode == 0, "curl %s %s failed (%d)" % (method, path, done.returncode))
        head, _, payload = done.stdout.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
        return status, fields, payload

    def upgrade(self, query=""):
        """The status of a WebSocket upgrade; a granted one is cut off after the answer."""
        cmd = ["curl", "-s", "-i", "--max-time", "2", "-H", "Connection: Upgrade", "-H", "Upgrade: websocket",
               "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "-H", "Sec-WebSocket-Version: 13",
               self.base + "/" + query]
        done = subprocess.run([*self.client.prefix(), *cmd], capture_output=True, timeout=20)
        first = done.stdout.split(b"\r\n", 1)[0].decode("latin-1")
        check(first.startswith("HTTP/1.1 "), "no answer to the upgrade: %r" % done.stdout[:80])
        return int(first.split()[1])


# Every route of the router, as the phone could call it.
ROUTES = [
    ("GET", "/overlay", None, "Unauthorized"),
    ("GET", "/api/config", None, "Unauthorized"),
    ("GET", "/logo-image", None, "Not found"),
    ("GET", "/logo-image?dj=2", None, "Not found"),
    ("GET", "/qr.png", None, "Not found"),
    ("GET", "/preview-bg", None, "Unauthorized"),
    ("GET", "/fonts/Inter.woff2", None, "Unauthorized"),
    ("GET", "/", None, LOCKED),
    ("GET", "/api/do/pause", None, LOCKED),
    ("POST", "/api/do/switch_dj", None, LOCKED),
    ("POST", "/api/action", {"action": "pause"}, LOCKED),
    ("POST", "/api/action", {"action": "switch_dj", "dj": 2}, LOCKED),
    ("GET", "/api/state", None, LOCKED),
    ("GET", "/api/sets", None, LOCKED),
    ("GET", "/api/sets/qr?id=x", None, LOCKED),
    ("GET", "/api/chapters", None, LOCKED),
    ("POST", "/api/playlist/report", {"kind": "apple"}, LOCKED),
    ("POST", "/api/playlist/create", {"kind": "apple", "ids": []}, LOCKED),
    ("POST", "/api/sets/publish", {"id": "x"}, LOCKED),
    ("POST", "/api/sets/unpublish", {"id": "x"}, LOCKED),
    ("POST", "/api/serato/import", {"url": "x"}, LOCKED),
    ("POST", "/api/collection/search", {"q": "x"}, LOCKED),
    ("POST", "/api/collection/tracks", {"id": 1}, LOCKED),
    ("POST", "/api/search", {"artist": "A", "title": "B"}, LOCKED),
    ("POST", "/api/manual", {"artist": "A", "title": "B"}, LOCKED),
    ("PUT", "/overlay", None, LOCKED),
    ("GET", "/nothing-here", None, LOCKED),
]


def refusals(curl, app, state_before):
    for method, path, body, text in ROUTES:
        for headers in ([], ["x-groovra-key: " + app.key[:-1] + ("x" if app.key[-1] != "x" else "y")],
                        ["Host: localhost"], ["Host: 127.0.0.1:%d" % app.port]):
            status, _, payload = curl(method, path, body, headers)
            what = "%s %s %s" % (method, path, headers)
            check(status == 401, "%s answered %d, not 401" % (what, status))
            check(payload.decode() == text, "%s answered %r" % (what, payload[:80]))
    # An empty key in the address hides a right one in a header.
    status, _, _ = curl("GET", "/api/state?k=", headers=["x-groovra-key: " + app.key])
    check(status == 401, "an empty k let the header key through: %d" % status)
    check(curl.upgrade() == 401, "a WebSocket without the key was let in")
    status, _, body = app_state(curl, app)
    check(json.loads(body)["listening"] == state_before["listening"] and json.loads(body)["b2b"]["active"] == 1,
          "a refused request changed the program")


def app_state(curl, app):
    return curl("GET", "/api/state", headers=["x-groovra-key: " + app.key])


def with_key(curl, app):
    key = ["x-groovra-key: " + app.key]
    q = "?k=" + app.key

    # The phone link exactly as the program prints it.
    status, fields, page = curl("GET", None, url=app.phone)
    check(status == 200 and b"<html" in page and fields["content-type"] == "text/html; charset=utf-8",
          "the phone link answered %d" % status)
    check(fields.get("referrer-policy") == "no-referrer", "the control page may leak its key: %r" % fields)

    expected = [
        ("GET", "/overlay" + q, None, 200, "text/html; charset=utf-8"),
        ("GET", "/api/config", None, 200, "application/json"),
        ("GET", "/logo-image", None, 200, "image/png"),
        ("GET", "/qr.png" + q, None, 200, "image/png"),
        ("GET", "/preview-bg", None, 200, "image/*"),
        ("GET", "/fonts/Inter.woff2" + q, None, 200, "font/woff2"),
        ("GET", "/api/state" + q, None, 200, "application/json"),
        ("GET", "/api/sets", None, 200, "application/json"),
        ("GET", "/api/sets/qr?id=x", None, 404, "text/plain; charset=utf-8"),
        ("GET", "/api/chapters", None, 200, "text/plain; charset=utf-8"),
        ("POST", "/api/action", {"action": "test"}, 200, "application/json"),
        ("POST", "/api/collection/search", {"q": "x"}, 200, "application/json"),
        ("POST", "/api/search", {"artist": "A", "title": " "}, 400, "application/json"),
        ("PUT", "/overlay", None, 404, "text/plain; charset=utf-8"),
        ("GET", "/nothing-here", None, 404, "text/plain; charset=utf-8"),
    ]
    for method, path, body, want, ctype in expected:
        status, fields, payload = curl(method, path, body, [] if "k=" in path else key)
        check(status == want and fields.get("content-type") == ctype,
              "%s %s with the key answered %d %s: %r" % (method, path, status, fields.get("content-type"),
                                                       payload[:80]))
    status, fields, payload = curl("GET", "/logo-image", headers=key)
    check(payload == PNG, "the logo came back changed")
    check(fields.get("content-security-policy") == CSP and fields.get("x-content-type-options") == "nosniff",
          "the logo lacks its locked-down headers: %r" % fields)

    # Commands from the phone change the program, and the state says so.
    check(curl("GET", "/api/do/pause", headers=key)[0] == 200, "GET /api/do/pause")
    check(json.loads(app_state(curl, app)[2])["listening"] is False, "pause from the phone did nothing")
    check(curl("POST", "/api/action", {"action": "pause"}, key)[0] == 200, "POST /api/action pause")
    check(json.loads(app_state(curl, app)[2])["listening"] is True, "resume from the phone did nothing")
    check(curl("POST", "/api/action", {"action": "switch_dj", "dj": 2}, key)[0] == 200, "switch_dj")
    check(json.loads(app_state(curl, app)[2])["b2b"]["active"] == 2, "switch_dj from the phone did nothing")
    check(curl("POST", "/api/do/switch_dj", headers=key)[0] == 200, "POST /api/do/switch_dj")
    check(json.loads(app_state(curl, app)[2])["b2b"]["active"] == 1, "/api/do/switch_dj from the phone did nothing")
    status, _, body = curl("POST", "/api/manual", {"artist": "Remote Artist", "title": "From The Phone"}, key)
    check(status == 200 and json.loads(body) == {"ok": True}, "manual entry from the phone: %d %r" % (status, body))
    titles = [t["title"] for t in json.loads(app_state(curl, app)[2])["tracks"]]
    check("From The Phone" in titles, "the phone's entry is not in the set: %r" % titles)
    check(curl.upgrade(q) == 101, "a WebSocket with the key was refused")


def main():
    binary = sys.argv[1]
    check(os.geteuid() == 0, "the namespace test needs root")
    home = Home({
        "port": free_port(), "deviceUID": "",
        "look": {"logoFile": "logo.png", "logoLayout": "beside"},
        "b2b": {"enabled": True, "dj1": "Ana", "dj2": "Ben", "logo2File": "", "showPlayedBy": True},
        "live": {"enabled": True, "handle": "remote", "relayURL": "https://relay.example", "qrOn": True},
    })
    for name in ("logo.png", "preview-bg"):
        with open(os.path.join(home.support, name), "wb") as f:
            f.write(PNG)
    server = client = app = None
    try:
        server, client = Namespace(), Namespace()
        join(server, client)
        app = Groovra(binary, home, prefix=server.prefix())
        check(app.phone.startswith("http://%s:%d/?k=" % (SERVER_ADDR, app.port)), "phone link %r" % app.phone)
        curl = Curl(client, app.port)
        status, _, body = app_state(curl, app)
        check(status == 200, "the state from the other machine answered %d" % status)
        refusals(curl, app, json.loads(body))
        with_key(curl, app)
        # From the program's own machine the overlay needs no key.
        local = server.run("curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5",
                           "http://127.0.0.1:%d/overlay" % app.port)
        check(local == "200", "the overlay from this machine answered %s" % local)
        key = app.key
        app.stop()
        app = None
        check(key not in home.read("app.log"), "the control key reached app.log")
    finally:
        if app:
            app.proc.kill()
        for ns in (client, server):
            if ns:
                ns.close()
    home.remove()
    print("ok: %d routes refused from another machine without the key, and answered with it" % len(ROUTES))


main()
