#!/usr/bin/python3
"""The Settings window of the running program on an X server of its own: opened twice it is
one window; typing the Serato web address saves settings.json at every key; a Serato
playlist page served on loopback imports from the Sets tab as an ended set and opens the
control page. Controls are found by role and name in the accessibility tree. Leaves pictures
of both tabs in <build>/e2e-shots."""
import json
import os
import sys
import threading
import subprocess
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, holds, read_json, wait_for  # noqa: E402
import a11y  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_PATH = "/playlists/DJExample/1-2-24"
ADDRESS = "https://serato.com" + PAGE_PATH
WEB_ADDRESS = "https://serato.com/playlists/DJ/x"


class Pages(BaseHTTPRequestHandler):
    page = b""
    asked = []

    def do_GET(self):
        Pages.asked.append(self.path)
        if self.path != PAGE_PATH:
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(Pages.page)))
        self.end_headers()
        self.wfile.write(Pages.page)

    def log_message(self, *args):
        pass


def settings_windows(x, app):
    return x.windows("^Groovra Settings$", app.proc.pid, visible=False)

def main():
    binary, build = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)
    with open(os.path.join(HERE, "fixtures", "serato_playlist.html"), "rb") as f:
        Pages.page = f.read()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    with XServer() as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True})
        endpoints = os.path.join(home.dir, "endpoints.json")
        with open(endpoints, "w") as f:
            json.dump({"serato": "http://127.0.0.1:%d" % server.server_address[1]}, f)
        opened = os.path.join(home.dir, "opened.log")
        app = Groovra(binary, home, dict(x.env, GROOVRA_TEST_ENDPOINTS=endpoints, GROOVRA_TEST_OPEN_LOG=opened,
                                         **a11y.ENV))
        settings_file = os.path.join(home.support, "settings.json")
        try:
            wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 15, "the Groovra window")

            # Two opens, one window.
            for _ in range(2):
                second = subprocess.run([binary], env=dict(x.env, GROOVRA_HOME=home.dir), capture_output=True,
                                        text=True, timeout=15)
                check(second.returncode == 0, "a second launch exited %d: %s" % (second.returncode, second.stderr))
                wait_for(lambda: x.windows("^Groovra Settings$", app.proc.pid), 10, "the Settings window")
            # The second open is not acknowledged: a window it made would show within a second.
            check(holds(lambda: len(settings_windows(x, app)) == 1, 1.0),
                  "Settings windows after two opens: %r" % settings_windows(x, app))
            window = settings_windows(x, app)[0]
            _, _, width, height = x.geometry(window)
            check(width >= 860 and height >= 600, "the Settings window is %dx%d" % (width, height))
            tree = a11y.window(a11y.application(app.proc.pid), "Groovra Settings")
            x.activate(window, tree)

            # The web address, key by key: each key is in settings.json before the next.
            field = a11y.find(tree, "text", "Serato playlist on the web")
            a11y.focus(field)
            for i, c in enumerate(WEB_ADDRESS):
                x.xdotool("type", "--delay", "0", c)
                want = WEB_ADDRESS[:i + 1]
                wait_for(lambda: (read_json(settings_file) or {}).get("serato", {}).get("remoteURL") == want, 5,
                         "remoteURL %r in settings.json" % want)
            wait_for(lambda: a11y.text(field) == WEB_ADDRESS, 5, "the whole web address in its field")
            x.screenshot(os.path.join(shots, "settings-input.png"), window)

            # The Sets tab: paste a playlist address and import it.
            before = home.set_folders()
            a11y.show_tab(tree, "Sets")
            field = a11y.find(tree, "text", "Playlist address")
            a11y.focus(field)
            x.xdotool("type", "--delay", "0", ADDRESS)
            wait_for(lambda: a11y.text(field) == ADDRESS, 5, "the playlist address in its field")
            a11y.press(tree, "push button", "Import as a set")
            control = "http://localhost:%d/?k=%s" % (app.port, app.key)
            wait_for(lambda: os.path.exists(opened) and control in open(opened).read().split("\n"), 15,
                     "the control page opened after the import")
            # (The live follow reads the typed web address meanwhile, on the same loopback host.)
            check(Pages.asked.count(PAGE_PATH) == 1, "page requests %r" % Pages.asked)
            a11y.find(tree, "push button", "Import as a set")
            x.screenshot(os.path.join(shots, "settings-sets.png"), window)
        finally:
            app.stop(within=5)
            server.shutdown()

    folders = [f for f in home.set_folders() if f not in before]
    check(len(folders) == 1, "new set folders %r" % folders)
    logged = read_json(os.path.join(folders[0], "tracklist.json"))
    check(logged is not None and "ended" in logged, "the imported set is not an ended set: %r" % logged)
    check(len(logged["tracks"]) == 6 and all(t["source"] == "serato" for t in logged["tracks"]),
          "imported rows %r" % logged["tracks"])
    saved = read_json(settings_file)
    check(saved["serato"]["remoteURL"] == WEB_ADDRESS, "stored web address %r" % saved["serato"])
    home.remove()
    print("ok: one Settings window, %d keys saved, 6 tracks imported; pictures in %s" % (len(WEB_ADDRESS), shots))


main()
