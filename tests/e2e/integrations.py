#!/usr/bin/python3
"""The integrations of the built program against loopback fakes: Twitch (device sign-in, chat
socket, posts and the stream title), Kick through an HTTPS fake relay (browser sign-in, inbox,
posts), TIDAL (browser sign-in, a report and a playlist in batches), the Apple Music fallback,
Spotify and YouTube signed out, and chat switched off at run time. The program runs on port
8788, the port the sign-in redirects are registered for, in a network namespace of this test's
own, so nothing can leave it; made-up client ids come through its test seam. Each address the
program would open in a browser is followed with curl -sL. Nothing in app.log, stdout or stderr
may carry a token, a code or a verifier of the fakes.

Each service has one check function in CHECKS, run in order over one running program; a service
that signs in adds its own (and its secrets to `secrets`).

Run by ctest as: integrations.py <groovra binary> <build dir>   (needs root for the namespace)
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, holds, wait_for  # noqa: E402
from fake_relay import FakeRelay, enter_network_namespace, make_authority, make_leaf  # noqa: E402
from kick_fake import CLIENT_ID as KICK_CLIENT_ID, KickFake  # noqa: E402
from tidal_fake import CLIENT_ID as TIDAL_CLIENT_ID, TidalFake  # noqa: E402
from twitch_fake import TwitchFake  # noqa: E402

PORT = 8788
RELAY = "https://relay.test"
CHAT = {"enabled": True, "autoPost": True, "titleOn": True, "commandsOn": True}
ARTIST, TITLE = "Floating Points", "Silhouettes"


class World:
    """The running program, its fakes and what the checks share."""

    def __init__(self, binary, work):
        self.work = work
        self.ca = make_authority(work)
        self.relay = FakeRelay(*make_leaf(work, "relay"))
        self.kick = KickFake(*make_leaf(work, "kick"))
        self.relay.kick = self.kick
        self.twitch = TwitchFake(interval=1).start()
        self.tidal = TidalFake()
        self.opened = os.path.join(work, "opened.txt")
        self.settings_import = os.path.join(work, "import.json")
        endpoints = dict(self.twitch.endpoints(), relay=self.relay.base())
        endpoints.update({"kick-id": self.kick.base(), "kick-api": self.kick.base()})
        endpoints.update({name: self.tidal.base() for name in ("tidal-login", "tidal-auth", "tidal-api", "tidal-site")})
        endpoints_path = os.path.join(work, "endpoints.json")
        with open(endpoints_path, "w") as f:
            json.dump(endpoints, f)
        self.home = Home({"port": PORT, "deviceUID": "", "source": "shazam", "chat": CHAT,
                          "live": {"enabled": False, "relayURL": RELAY}})
        self.app = Groovra(binary, self.home, {
            "GROOVRA_TEST_ENDPOINTS": endpoints_path,
            "GROOVRA_TEST_CA_FILE": self.ca,
            "GROOVRA_TEST_CLIENT_IDS": json.dumps({"twitch": "fakeclientid", "kick": KICK_CLIENT_ID,
                                                   "tidal": TIDAL_CLIENT_ID}),
            "GROOVRA_TEST_OPEN_LOG": self.opened,
            "GROOVRA_TEST_SETTINGS_IMPORT": self.settings_import,
        })
        check(self.app.port == PORT, "the program is on port %d, not %d" % (self.app.port, PORT))
        self.secrets = set()  # texts that must never reach the log or the output

    def state(self):
        status, body = self.app.get("/api/state", key=self.app.key)
        check(status == 200, "state answered %d" % status)
        return json.loads(body)

    def chat(self, account):
        return (self.state().get("chat") or {}).get(account) or {}

    def action(self, name):
        status, body = self.app.post("/api/action", {"action": name})
        check(status == 200, "%s answered %d %r" % (name, status, body))

    def opened_addresses(self):
        try:
            with open(self.opened, encoding="utf-8") as f:
                return f.read().splitlines()
        except OSError:
            return []

    def follow(self, address):
        """What the browser would end on: curl following every redirect, trusting the test CA."""
        run = subprocess.run(["curl", "-sL", "--max-time", "20", "--cacert", self.ca, address],
                             capture_output=True, text=True)
        check(run.returncode == 0, "curl %s failed (%d): %s" % (address, run.returncode, run.stderr))
        return run.stdout

    def close(self):
        for fake in (self.twitch, self.kick, self.relay, self.tidal):
            fake.stop()


def twitch_posts(w):
    return [r for r in w.twitch.dump()["requests"] if r["method"] == "POST" and r["path"] == "/helix/chat/messages"]


def check_twitch(w):
    w.action("twitch_connect")
    shown = wait_for(lambda: w.chat("twitch").get("code") == "ABCD-1234" and w.chat("twitch"), 10, "the Twitch code")
    check("ABCD-1234" in shown["status"], "Twitch status while waiting: %r" % shown["status"])
    wait_for(lambda: w.chat("twitch").get("status") == "Connected as fakeuser.", 30, "Twitch connected")
    w.secrets |= {w.twitch.access, w.twitch.refresh, w.twitch.device_code}

    # With auto-post on, a new track goes to chat 6 seconds after it started.
    before = len(twitch_posts(w))
    sent = time.time()
    status, body = w.app.post("/api/manual", {"artist": ARTIST, "title": TITLE})
    check(status == 200, "manual entry answered %d %r" % (status, body))
    post = wait_for(lambda: twitch_posts(w)[before:], 12, "the chat post of the new track")[0]
    delay = post["t"] - sent
    check(6.0 <= delay <= 7.0, "the track was posted %.2f s after it started" % delay)
    message = post.get("json", {}).get("message", "")
    check(message.startswith("Now playing: %s / %s | " % (ARTIST, TITLE)), "chat post %r" % message)
    print("twitch: track posted %.2f s after the entry" % delay)

    # The stream title follows the track.
    wait_for(lambda: [r for r in w.twitch.dump()["requests"]
                      if r["method"] == "PATCH" and r["path"].startswith("/helix/channels?")], 15, "the stream title")

    # A viewer's !id is answered.
    before = len(twitch_posts(w))
    w.twitch.notify("!id")
    answer = wait_for(lambda: twitch_posts(w)[before:], 10, "the answer to !id on Twitch")[0]
    text = answer.get("json", {}).get("message", "")
    check(text.startswith("Now playing: ") and ARTIST in text and TITLE in text, "answer to !id %r" % text)


def check_kick(w):
    before = len(w.opened_addresses())
    w.action("kick_connect")
    address = wait_for(lambda: w.opened_addresses()[before:], 5, "the Kick sign-in address")[0]
    check(address.startswith(w.kick.base() + "/oauth/authorize?"), "Kick opened %r" % address)
    page = w.follow(address)
    check("Groovra is connected to Kick." in page, "the callback page said %r" % page)
    wait_for(lambda: w.chat("kick").get("commands") is True, 15, "Kick chat commands read")
    w.secrets |= set(w.kick.access) | set(w.kick.refresh) | set(w.kick.issued)
    w.secrets |= {(r["body"] or {}).get("code_verifier") for r in w.relay.requests("POST", "/api/kick/token")}

    # The first read of the inbox only finds where the chat stands; what is said after it is read.
    inbox = lambda: w.relay.requests("GET", "/api/kick/inbox")  # noqa: E731
    wait_for(lambda: any("done" in r for r in inbox()), 10, "the first inbox read")
    before = len(w.kick.posts)
    w.kick.say("viewer", "!id")
    answer = wait_for(lambda: w.kick.posts[before:], 12, "the answer to !id on Kick")[0]
    text = answer.get("content", "")
    check(text.startswith("Now playing: ") and ARTIST in text and TITLE in text, "answer to !id %r" % text)


def check_apple(w):
    status, body = w.app.post("/api/playlist/report", {"kind": "apple"})
    report = json.loads(body)
    check(status == 200 and report.get("fallback") is True and report.get("ok") is True, "Apple report %r" % report)


def check_tidal(w):
    before = len(w.opened_addresses())
    w.action("tidal_connect")
    address = wait_for(lambda: w.opened_addresses()[before:], 5, "the TIDAL sign-in address")[0]
    check(address.startswith(w.tidal.base() + "/authorize?"), "TIDAL opened %r" % address)
    page = w.follow(address)
    check("Groovra is connected to TIDAL." in page, "the callback page said %r" % page)
    w.secrets |= w.tidal.access | w.tidal.refresh
    w.secrets |= {f.split("=", 1)[1] for r in w.tidal.requests("POST", "/v1/oauth2/token")
                  for f in r["raw"].decode().split("&") if f.startswith(("code=", "code_verifier="))}

    status, body = w.app.post("/api/playlist/report", {"kind": "tidal"})
    report = json.loads(body)
    check(status == 200 and report.get("ok") is True and report.get("service") == "TIDAL", "TIDAL report %r" % report)
    check(len(report["rows"]) == report["matched"] + report["possible"] + report["missing"] >= 1,
          "TIDAL report rows %r" % report)

    ids = [str(1001 + n) for n in range(120)]
    status, body = w.app.post("/api/playlist/create", {"kind": "tidal", "ids": ids})
    created = json.loads(body)
    check(status == 200 and created.get("ok") is True and created.get("link"), "TIDAL create %r" % created)
    batches = [len(r["body"]["data"]) for r in w.tidal.dump()["log"]
               if r["method"] == "POST" and r["path"].endswith("/relationships/items")]
    check(batches == [50, 50, 20], "TIDAL got the tracks in batches of %r" % batches)


def check_signed_out_apps(w):
    for kind, label in (("spotify", "Spotify"), ("ytplaylist", "YouTube")):
        status, body = w.app.post("/api/playlist/report", {"kind": kind})
        report = json.loads(body)
        check(status == 200 and report.get("ok") is False and report.get("connect") == kind
              and label in report.get("error", ""), "%s report while signed out %r" % (label, report))


def check_chat_off(w):
    with open(w.settings_import, "w") as f:
        json.dump({"chat": dict(CHAT, enabled=False)}, f)
    w.app.proc.send_signal(signal.SIGUSR1)
    wait_for(lambda: w.twitch.dump()["sockets"] and all(s["closed"] is not None for s in w.twitch.dump()["sockets"]),
             10, "the Twitch chat socket closed")
    codes = [s["closed"] for s in w.twitch.dump()["sockets"]]
    check(codes[-1] == 1001, "the Twitch socket closed with %r" % codes)
    reads = len(w.relay.requests("GET", "/api/kick/inbox"))
    check(holds(lambda: len(w.relay.requests("GET", "/api/kick/inbox")) == reads, 7),
          "Kick inbox reads went on with chat off")
    check("chat" not in w.state(), "the state still shows chat")


CHECKS = [check_twitch, check_kick, check_tidal, check_apple, check_signed_out_apps, check_chat_off]


def check_output(w, stdout, stderr):
    log = w.home.read("app.log")
    for line in ("Twitch: signed in as fakeuser", "Kick: signed in as fakeslug", "TIDAL: signed in"):
        check(line in log, "app.log lacks %r" % line)
    for secret in sorted(s for s in w.secrets if s):
        for name, text in (("app.log", log), ("stdout", stdout), ("stderr", stderr)):
            check(secret not in text, "%s holds a secret of the fakes (%s...)" % (name, secret[:6]))


def main():
    enter_network_namespace()
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="groovra-integrations-")
    w = None
    try:
        w = World(binary, work)
        for run in CHECKS:
            run(w)
            print("ok:", run.__name__)
        w.app.stop(within=5)
        stdout, stderr = w.app.proc.communicate()
        check_output(w, stdout, stderr)
    except BaseException:
        if w and w.app.proc.poll() is None:
            w.app.proc.kill()
            print(w.home.read("app.log"), file=sys.stderr)
        raise
    finally:
        if w:
            w.close()
            w.home.remove()
        shutil.rmtree(work, ignore_errors=True)
    print("ok: Twitch, Kick, the Apple fallback and chat off against the fakes")


main()
