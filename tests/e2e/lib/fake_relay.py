"""A fake relay for the end-to-end scripts: an HTTPS server on loopback with a certificate from a
test authority made here with openssl, which records every request and answers the live page,
shout-out and archive routes from settings the test changes as it goes. Also the network
namespace the scripts run in, so the program counts as online whatever the machine's network."""
import json
import os
import subprocess
import sys
import threading
import time

from groovra_run import check, fail
from recording_server import RecordingServer, matching

NETNS_MARK = "GROOVRA_E2E_NETNS"


def ip(*args, must=True):
    run = subprocess.run(["ip", *args], capture_output=True, text=True)
    check(run.returncode == 0 or not must, "ip %s failed: %s" % (" ".join(args), run.stderr))
    return run.returncode == 0


def stand_in_network(address):
    """Brings up a network with the default route on it in this script's namespace: a dummy
    interface, or where the kernel has no dummy driver a veth pair whose both ends stay here.
    It reaches nothing outside the namespace. Returns the links it made."""
    if ip("link", "add", "gvnet0", "type", "dummy", must=False):
        links = ["gvnet0"]
    else:
        ip("link", "add", "gvnet0", "type", "veth", "peer", "name", "gvnet1")
        links = ["gvnet0", "gvnet1"]
    ip("addr", "add", address, "dev", "gvnet0")
    for link in links:
        ip("link", "set", link, "up")
    ip("route", "add", "default", "dev", "gvnet0")
    return links


def enter_network_namespace(address="10.254.77.1/24"):
    """Re-runs this script in a network namespace of its own (root and unshare needed) with the
    loopback and a stand-in network up: a dummy interface, or where the kernel has no dummy
    driver a veth pair whose both ends stay in the namespace, with the default route on it (the
    system's network monitor counts a network as usable by its default route). Either reaches
    nothing outside the namespace. Returns in the re-run script; the outer one exits with its
    code."""
    if os.environ.get(NETNS_MARK) != "inside":
        env = dict(os.environ, **{NETNS_MARK: "inside"})
        done = subprocess.run(["unshare", "--net", "--", sys.executable, *sys.argv], env=env)
        sys.exit(done.returncode)
    ip("link", "set", "lo", "up")
    links = stand_in_network(address)
    others = [line.split()[0].split("@")[0] for line in
              subprocess.run(["ip", "-br", "link"], capture_output=True, text=True).stdout.splitlines()]
    check(sorted(others) == sorted(["lo"] + links), "unexpected links %r" % others)


def _openssl(*args, cwd):
    run = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    check(run.returncode == 0, "openssl %s failed: %s" % (args[0], run.stderr))


def make_authority(folder, name="Groovra Test CA"):
    """A certificate authority (ca.pem, ca.key) in `folder`."""
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    return os.path.join(folder, "ca.pem")


def make_leaf(folder, prefix="relay"):
    """A server certificate for 127.0.0.1 signed by the authority in `folder`."""
    with open(os.path.join(folder, prefix + ".ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", prefix + ".key", "-out", prefix + ".csr", "-subj", "/CN=127.0.0.1", cwd=folder)
    _openssl("x509", "-req", "-in", prefix + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", prefix + ".pem", "-days", "2", "-extfile", prefix + ".ext", cwd=folder)
    return os.path.join(folder, prefix + ".pem"), os.path.join(folder, prefix + ".key")


class FakeRelay:
    """The relay's routes as the program calls them. Every request is kept in `log` as a dict
    (t, method, path, query, headers, body, and done: when its answer was written);
    `push_status`, `shouts`, `archive_url` and `archive_status` decide the answers. With `kick`
    set to a kick_fake.KickFake, the Kick routes exchange codes with it and read its chat.
    It listens on a free loopback port, or on `port` (one the program was given beforehand)."""

    def __init__(self, cert, key, port=0):
        self.log = []
        self.lock = threading.Lock()
        self.push_status = 200
        self.shouts = []           # answers for /api/shouts, each a dict, used in turn
        self.archive_url = None    # "url" of the archive answer; None: the relay's own https address
        self.archive_status = 200
        self.contacts = []
        self.kick = None
        self.http = RecordingServer(self._serve, ("GET", "POST", "DELETE"), cert, key,
                                    after=lambda request: request.record.__setitem__("done", time.time()),
                                    port=port)
        self.server, self.thread, self.port = self.http.server, self.http.thread, self.http.port

    def _serve(self, request):
        entry = request.entry()
        entry["body"] = json.loads(request.body) if request.body else None
        request.record = entry
        with self.lock:
            self.log.append(entry)
            status, answer = self._answer(entry)
        return status, answer, []

    def base(self):
        return "https://127.0.0.1:%d" % self.port

    def _answer(self, entry):
        method, path, q = entry["method"], entry["path"], entry["query"]
        if path == "/api/push":
            return self.push_status, ({"ok": True} if self.push_status == 200 else None)
        if path == "/api/shouts":
            return 200, (self.shouts.pop(0) if self.shouts else {"shouts": [], "last": ""})
        if path == "/api/contacts":
            return 200, {"contacts": self.contacts}
        if path == "/api/archive" and method == "POST":
            body = entry["body"] or {}
            if self.archive_status != 200:
                return self.archive_status, {"error": "archive is down"}
            url = self.archive_url if self.archive_url is not None else \
                "https://relay.test/archive/%s/%s" % (body.get("handle"), body.get("slug"))
            return 200, {"url": url}
        if path == "/api/archive" and method == "DELETE":
            return 200, {"ok": True}
        if path.startswith("/api/kick/") and self.kick is not None:
            return self._kick(entry)
        return 404, {"error": "no such route"}

    def _kick(self, entry):
        # A real relay adds its client id and secret to the exchange, checks the bearer
        # against Kick and verifies the signature of every webhook delivery.
        method, path, q = entry["method"], entry["path"], entry["query"]
        if path == "/api/kick/token" and method == "POST":
            return self.kick.exchange(entry["body"] or {})
        if path == "/api/kick/inbox" and method == "GET":
            if not self.kick.valid(entry["headers"].get("Authorization")):
                return 401, {"error": "unknown token"}
            if q.get("broadcaster", [""])[0] != str(self.kick.broadcaster_id):
                return 403, {"error": "not your channel"}
            last, messages = self.kick.messages_after(q.get("after", [""])[0])
            return 200, {"last": last, "messages": messages}
        return 404, {"error": "no such route"}

    def requests(self, method=None, path=None):
        with self.lock:
            return matching(self.log, method, path)

    def stop(self):
        self.http.stop()


def endpoints_file(folder, relay_base):
    path = os.path.join(folder, "endpoints.json")
    with open(path, "w") as f:
        json.dump({"relay": relay_base}, f)
    return path
