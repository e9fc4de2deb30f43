#!/usr/bin/python3
"""The Chat tab and the Sets tab's live page and streaming sections of the running program, on
an X server of its own, driven through the accessibility tree: switching chat on writes
chat.enabled; a pasted "My DJ Name!" is stored as my-dj-name and shows so after Return, and a space typed
after it vanishes; with an https relay (a loopback fake trusted through the test authority seam) "Show a
test welcome" brings an overlay client the "shout" message and "Download contacts" saves a CSV
that is handed to the file manager (caught by the open log). Then the round trips: Twitch's
device code and "Open", and the browser sign-ins of Kick (through the relay), TIDAL, Spotify and
YouTube (with a client id, and the Google secret, pasted as a DJ would), each coming back to
/auth/<service> and turning its row to "Disconnect". No token, code, verifier or the Google
secret may reach app.log, settings.json or the program's output. Leaves pictures in
<build>/e2e-shots.

The round trips need the Twitch, Kick and TIDAL client ids, which this script gives through
GROOVRA_TEST_CLIENT_IDS. The program runs on port 8788, where browser sign-ins come back."""
import asyncio
import json
import os
import re
import secrets
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, holds, read_json, wait_for  # noqa: E402
from fake_relay import FakeRelay, make_authority, make_leaf  # noqa: E402
from kick_fake import CLIENT_ID as KICK_CLIENT_ID, KickFake  # noqa: E402
from oauth_fake import OAuthFake  # noqa: E402
from tidal_fake import CLIENT_ID as TIDAL_CLIENT_ID, TidalFake  # noqa: E402
from twitch_fake import TwitchFake  # noqa: E402
import a11y  # noqa: E402

import websockets  # noqa: E402

SIGN_IN_PORT = 8788
TWITCH_PAGE = "https://www.twitch.tv/activate"


class HttpsGrantTwitch(TwitchFake):
    """Twitch's device grant names its own https page, as the real one does."""

    def _route(self, method, path, query, headers, entry):
        status, answer = super()._route(method, path, query, headers, entry)
        if path == "/oauth2/device" and status == 200:
            answer = dict(answer, verification_uri=TWITCH_PAGE)
        return status, answer


class UniqueOAuth(OAuthFake):
    """Codes and tokens no other text of the log could contain by chance."""

    def _next(self, prefix):
        return "%s-%s" % (super()._next(prefix), secrets.token_hex(6))


def port_free(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # a closed connection's wait is no owner
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def opened(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [line for line in f.read().split("\n") if line]
    except OSError:
        return []


def paste(x, text):
    """Puts `text` on the clipboard and pastes it into the focused field with Ctrl+V."""
    clip = subprocess.Popen(["xclip", "-selection", "clipboard"], stdin=subprocess.PIPE, env=x.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clip.communicate(text.encode())
    x.keys("ctrl+a", "ctrl+v")


def sign_in(tree, open_log, label, fake_base):
    """Presses "Connect <label>", follows the opened address as a browser would (the fake
    allows at once and sends it back to /auth/<service>) and waits for "Disconnect <label>"."""
    before = len(opened(open_log))
    a11y.press(tree, "push button", "Connect " + label)
    wait_for(lambda: len(opened(open_log)) > before, 5, label + "'s sign-in page opened")
    address = opened(open_log)[-1]
    check(address.startswith(fake_base + "/"), "%s opened %r" % (label, address))
    browser = subprocess.run(["curl", "-sL", "--max-time", "20", "-w", "\n%{url_effective}", address],
                             capture_output=True, text=True, timeout=30)
    page, _, landed = browser.stdout.rpartition("\n")
    service = label.lower()
    check(browser.returncode == 0, "curl %s: exit %d" % (label, browser.returncode))
    check(urllib.parse.urlsplit(landed).port == SIGN_IN_PORT
          and urllib.parse.urlsplit(landed).path == "/auth/" + service, "%s came back to %r" % (label, landed))
    check("Groovra is connected to %s." % label in page, "the %s callback page says %r" % (label, page))
    a11y.find(tree, "push button", "Disconnect " + label, seconds=15)


def tidal_secrets(tidal):
    found = set(tidal.access) | set(tidal.refresh)
    for entry in tidal.requests("POST", "/v1/oauth2/token"):
        form = dict(urllib.parse.parse_qsl(entry["raw"].decode()))
        found |= {form.get("code"), form.get("code_verifier"), form.get("refresh_token")}
    return found


def oauth_secrets(fake):
    found = set(fake.tokens) | set(fake.refresh) | {fake.google_secret}
    for entry in fake.requests:
        form = entry.get("form", {})
        found |= {form.get("code"), form.get("code_verifier"), form.get("refresh_token")}
    return found


class OverlayClient:
    """An overlay WebSocket client in a thread of its own, keeping what it receives."""

    def __init__(self, port):
        self.messages = []
        self.ready = threading.Event()
        self.stop = False
        threading.Thread(target=lambda: asyncio.run(self._run(port)), daemon=True).start()
        check(self.ready.wait(10), "the overlay socket did not open")

    async def _run(self, port):
        async with websockets.connect("ws://127.0.0.1:%d/ws" % port, open_timeout=5) as ws:
            self.ready.set()
            while not self.stop:
                try:
                    raw = await asyncio.wait_for(ws.recv(), timeout=0.5)
                except asyncio.TimeoutError:
                    continue
                self.messages.append(json.loads(raw))

    def of_type(self, kind):
        return [m for m in self.messages if m.get("type") == kind]


def main():
    binary, build = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)
    check(port_free(SIGN_IN_PORT), "port %d is taken; browser sign-ins need it" % SIGN_IN_PORT)
    work = tempfile.mkdtemp(prefix="groovra-accounts-")
    ca = make_authority(work)
    relay = FakeRelay(*make_leaf(work))
    kick = KickFake()
    relay.kick = kick
    relay.contacts = [{"at": "2026-11-20T21:30:00Z", "email": "ana@example.com", "consent": True}]
    twitch = HttpsGrantTwitch(pending_polls=1, interval=1).start()
    tidal = TidalFake()
    oauth = UniqueOAuth(google_secret="google-secret-" + secrets.token_hex(8)).start()

    with XServer() as x:
        home = Home({"port": SIGN_IN_PORT, "deviceUID": "", "onboarded": True,
                     "live": {"enabled": True, "members": True, "handle": "night-owl", "relayURL": "https://relay.test"},
                     "playlistApps": {"show": True}})
        endpoints = os.path.join(home.dir, "endpoints.json")
        with open(endpoints, "w") as f:
            json.dump(dict(twitch.endpoints(), **oauth.endpoints(), **{
                "relay": relay.base(), "kick-id": kick.base(), "kick-api": kick.base(),
                "tidal-login": tidal.base(), "tidal-auth": tidal.base(), "tidal-api": tidal.base(),
                "tidal-site": tidal.base()}), f)
        open_log = os.path.join(home.dir, "opened.log")
        app = Groovra(binary, home, dict(
            x.env, GROOVRA_TEST_ENDPOINTS=endpoints, GROOVRA_TEST_OPEN_LOG=open_log, GROOVRA_TEST_CA_FILE=ca,
            GROOVRA_TEST_CLIENT_IDS=json.dumps({"twitch": "fake-twitch-client", "kick": KICK_CLIENT_ID,
                                                "tidal": TIDAL_CLIENT_ID}),
            **a11y.ENV))
        settings_file = os.path.join(home.support, "settings.json")
        saved = lambda: read_json(settings_file) or {}  # noqa: E731
        try:
            check(app.port == SIGN_IN_PORT, "the program is on port %d" % app.port)
            wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 15, "the Groovra window")
            subprocess.run([binary], env=dict(x.env, GROOVRA_HOME=home.dir), capture_output=True, timeout=15)
            window = wait_for(lambda: (x.windows("^Groovra Settings$", app.proc.pid) or [None])[0], 10,
                              "the Settings window")
            tree = a11y.window(a11y.application(app.proc.pid), "Groovra Settings")
            x.activate(window, tree)

            # --- Sets: the live page --------------------------------------------------------
            a11y.show_tab(tree, "Sets")
            handle = a11y.find(tree, "text", "Your handle")
            a11y.focus(handle)
            paste(x, "My DJ Name!")
            wait_for(lambda: saved().get("live", {}).get("handle") == "my-dj-name", 5, "handle my-dj-name stored")
            # The typed text stays while the field is being edited; Return shows the cleaned form.
            x.xdotool("key", "--clearmodifiers", "Return")
            wait_for(lambda: a11y.text(handle) == "my-dj-name", 5, "my-dj-name in the handle field")
            x.xdotool("key", "--clearmodifiers", "End")
            x.xdotool("type", "--delay", "0", " ")
            x.xdotool("key", "--clearmodifiers", "Return")
            check(holds(lambda: a11y.text(handle) == "my-dj-name", 1.0),
                  "the handle reads %r after a space and Return" % a11y.text(handle))
            check(saved()["live"]["handle"] == "my-dj-name", "stored handle %r" % saved()["live"]["handle"])

            overlay = OverlayClient(app.port)
            a11y.press(tree, "push button", "Show a test welcome")
            wait_for(lambda: overlay.of_type("shout"), 10, "the test welcome on the overlay socket")
            shout = overlay.of_type("shout")[0]
            check(shout.get("name") == "Night Owl" and shout.get("seconds") == 8, "shout %r" % shout)
            overlay.stop = True

            a11y.press(tree, "push button", "Download contacts")
            wait_for(lambda: any(p.endswith(".csv") for p in opened(open_log)), 15, "the contacts file revealed")
            csv = [p for p in opened(open_log) if p.endswith(".csv")][0]
            check(os.path.isfile(csv) and os.path.dirname(csv) == home.sets and "ana@example.com" in open(csv).read(),
                  "revealed %r" % csv)
            a11y.find(tree, "label", "1 contact saved.")
            # The scroll area follows a focus moved by the keyboard only.
            a11y.focus(a11y.find(tree, "push button", "Download contacts"))
            x.keys("shift+Tab", "Tab")
            x.screenshot(os.path.join(shots, "settings-sets-live.png"), window)

            connect_tidal = a11y.find(tree, "push button", "Connect TIDAL")
            check(a11y.enabled(connect_tidal), "Connect TIDAL disabled on %d" % SIGN_IN_PORT)
            a11y.focus(connect_tidal)
            x.keys("Tab", "shift+Tab")
            x.screenshot(os.path.join(shots, "settings-sets-streaming.png"), window)

            # --- Sets: the streaming sign-ins ---------------------------------------------------
            sign_in(tree, open_log, "TIDAL", tidal.base())

            spotify_id = a11y.find(tree, "text", "Spotify Client ID")
            a11y.focus(spotify_id)
            paste(x, "my-spotify-app")
            wait_for(lambda: saved().get("playlistApps", {}).get("spotifyClientID") == "my-spotify-app", 5,
                     "the Spotify client id stored")
            wait_for(lambda: a11y.enabled(a11y.find(tree, "push button", "Connect Spotify")), 5,
                     "Connect Spotify enabled")
            sign_in(tree, open_log, "Spotify", oauth.base)
            check(any(e.get("form", {}).get("client_id") == "my-spotify-app" for e in oauth.requests
                      if e["path"] == "/api/token"), "Spotify's code was not exchanged with the pasted id")

            a11y.focus(a11y.find(tree, "text", "Google Client ID"))
            paste(x, "my-google-app.apps.googleusercontent.com")
            wait_for(lambda: saved().get("playlistApps", {}).get("googleClientID")
                     == "my-google-app.apps.googleusercontent.com", 5, "the Google client id stored")
            a11y.focus(a11y.find(tree, "password text", "Google client secret"))
            paste(x, oauth.google_secret)
            wait_for(lambda: a11y.enabled(a11y.find(tree, "push button", "Connect YouTube")), 5,
                     "Connect YouTube enabled")
            sign_in(tree, open_log, "YouTube", oauth.base)

            # All three rows in the picture: the focus walks from TIDAL's button to YouTube's.
            a11y.focus(a11y.find(tree, "push button", "Disconnect TIDAL"))
            x.keys("Tab", "shift+Tab")
            a11y.focus(a11y.find(tree, "push button", "Disconnect YouTube"))
            x.keys("shift+Tab", "Tab")
            x.screenshot(os.path.join(shots, "settings-sets-streaming-connected.png"), window)

            # --- Chat ---------------------------------------------------------------------------
            a11y.show_tab(tree, "Chat")
            a11y.click(x, a11y.find(tree, "check box", "Twitch and Kick chat"))
            wait_for(lambda: saved().get("chat", {}).get("enabled") is True, 5, "chat.enabled in settings.json")
            a11y.find(tree, "push button", "Connect Kick")
            x.screenshot(os.path.join(shots, "settings-chat.png"), window)

            # Twitch: the code to type and the page to type it on.
            a11y.press(tree, "push button", "Connect Twitch")
            code_line = re.compile(r"Go to twitch\.tv/activate and enter ABCD-1234\.")
            a11y.find(tree, "label", code_line)
            a11y.press(tree, "push button", "Open www.twitch.tv")
            wait_for(lambda: TWITCH_PAGE in opened(open_log), 5, "the activation page opened")
            a11y.find(tree, "push button", "Disconnect Twitch", seconds=20)
            x.screenshot(os.path.join(shots, "settings-chat-twitch.png"), window)

            # Kick: the browser goes to Kick, comes back to /auth/kick, the relay exchanges the code.
            before = len(opened(open_log))
            a11y.press(tree, "push button", "Connect Kick")
            wait_for(lambda: len(opened(open_log)) > before, 5, "Kick's sign-in page opened")
            authorize = opened(open_log)[-1]
            check(authorize.startswith(kick.base() + "/"), "opened %r" % authorize)
            code, back = kick.authorize(urllib.parse.urlsplit(authorize).query)
            check(code is not None, back)
            check(back.startswith("http://localhost:%d/auth/kick?" % SIGN_IN_PORT), "redirect %r" % back)
            page = urllib.request.urlopen(back.replace("localhost", "127.0.0.1", 1), timeout=15).read().decode()
            check("Groovra is connected to Kick." in page, "the callback page says %r" % page)
            a11y.find(tree, "push button", "Disconnect Kick", seconds=15)
            check(relay.requests("POST", "/api/kick/token"), "the relay exchanged no code")
        finally:
            app.stop(within=5)
            twitch.stop()
            relay.stop()
            kick.stop()
            tidal.stop()
            oauth.stop()

    kept = {"the program's output": app.proc.stdout.read() + app.proc.stderr.read()}
    for name in ("settings.json", "app.log"):
        kept[name] = home.read(name)
    tokens = {"Twitch": {twitch.access, twitch.refresh},
              "Kick": set(kick.access) | set(kick.refresh) | {code},
              "TIDAL": tidal_secrets(tidal), "Spotify or YouTube": oauth_secrets(oauth)}
    for service, found in tokens.items():
        found.discard(None)
        found.discard("")
        check(found, "no %s secrets gathered" % service)
        for name, text in kept.items():
            for secret in found:
                check(secret not in text, "a %s secret is in %s" % (service, name))
    print("ok: chat switch, handle paste, test welcome, contacts reveal, Twitch, Kick, TIDAL, Spotify and "
          "YouTube sign-ins")


if __name__ == "__main__":
    main()
