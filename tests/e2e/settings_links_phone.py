#!/usr/bin/python3
"""The OBS, Phone and Discogs tabs of the running program on an X server of its own: the
Phone tab's QR code, read back from a window picture with zbarimg, is a phone link on the
server's port whose key opens /api/state; "Reset the link" locks the old key out and the
newly shown one in; "Add overlay to OBS" asks a loopback obs-websocket 5 server to create a
browser source with the overlay address. Tabs and buttons are found by role and name in the
accessibility tree. Leaves pictures of the three tabs in <build>/e2e-shots."""
import asyncio
import json
import os
import subprocess
import sys
import threading
import urllib.parse

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, holds, wait_for  # noqa: E402
import a11y  # noqa: E402


class FakeOBS:
    """obs-websocket 5 without authentication, on loopback, keeping every request."""

    def __init__(self):
        self.requests = []
        self.loop = asyncio.new_event_loop()
        started = threading.Event()
        threading.Thread(target=self._run, args=(started,), daemon=True).start()
        check(started.wait(10), "the fake OBS did not start")

    def _run(self, started):
        asyncio.set_event_loop(self.loop)
        server = self.loop.run_until_complete(websockets.serve(self._peer, "127.0.0.1", 0))
        self.port = server.sockets[0].getsockname()[1]
        started.set()
        self.loop.run_forever()

    async def _peer(self, ws, *_):
        await ws.send(json.dumps({"op": 0, "d": {"obsWebSocketVersion": "5.1.0", "rpcVersion": 1}}))
        async for text in ws:
            message = json.loads(text)
            if message.get("op") == 1:
                await ws.send(json.dumps({"op": 2, "d": {"negotiatedRpcVersion": 1}}))
            elif message.get("op") == 6:
                d = message["d"]
                self.requests.append(d)
                await ws.send(json.dumps({"op": 7, "d": {
                    "requestType": d["requestType"], "requestId": d["requestId"],
                    "requestStatus": {"result": True, "code": 100},
                    "responseData": self._answer(d["requestType"])}}))

    @staticmethod
    def _answer(kind):
        if kind == "GetVideoSettings":
            return {"baseWidth": 1920, "baseHeight": 1080, "outputWidth": 1920, "outputHeight": 1080}
        if kind == "GetCurrentProgramScene":
            return {"currentProgramSceneName": "Scene", "sceneName": "Scene"}
        if kind == "GetSceneItemList":
            return {"sceneItems": []}
        if kind == "CreateInput":
            return {"sceneItemId": 1}
        if kind in ("GetStreamStatus", "GetRecordStatus"):
            return {"outputActive": False, "outputDuration": 0}
        return {}

    def created(self):
        return [r for r in self.requests if r.get("requestType") == "CreateInput"]


def read_qr(x, window, path):
    """The text of the QR code in a picture of the window, or None."""
    x.screenshot(path, window)
    out = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", path],
                         capture_output=True, text=True)
    text = out.stdout.strip()
    return text or None


def phone_link(text, port):
    """(host, key) of a phone link on `port`, or None."""
    if not text:
        return None
    url = urllib.parse.urlsplit(text)
    key = urllib.parse.parse_qs(url.query).get("k", [""])[0]
    if url.scheme != "http" or url.port != port or url.path != "/" or not key:
        return None
    return url.hostname, key


def main():
    binary, build = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)
    obs = FakeOBS()

    with XServer() as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True,
                     "obs": {"enabled": True, "host": "127.0.0.1", "port": obs.port, "trigger": "stream"}})
        opened = os.path.join(home.dir, "opened.log")
        app = Groovra(binary, home, dict(x.env, GROOVRA_TEST_OPEN_LOG=opened, **a11y.ENV))
        try:
            wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 15, "the Groovra window")
            second = subprocess.run([binary], env=dict(x.env, GROOVRA_HOME=home.dir), capture_output=True,
                                    text=True, timeout=15)
            check(second.returncode == 0, "a second launch exited %d: %s" % (second.returncode, second.stderr))
            window = wait_for(lambda: x.windows("^Groovra Settings$", app.proc.pid), 10, "the Settings window")[0]
            tree = a11y.window(a11y.application(app.proc.pid), "Groovra Settings")
            wait_for(lambda: any(r.get("requestType") == "GetStreamStatus" for r in obs.requests), 10,
                     "the OBS link")

            # The Phone tab shows the phone link as a QR code.
            shot = os.path.join(shots, "settings-phone.png")
            a11y.show_tab(tree, "Phone")
            found = wait_for(lambda: phone_link(read_qr(x, window, shot), app.port), 15,
                             "a QR code of a phone link on port %d on the Phone tab" % app.port)
            _, key = found
            check(read_qr(x, window, shot) == app.phone,
                  "the QR code is not the phone link the program printed, %r" % app.phone)
            status, _ = app.get("/api/state", key=key)
            check(status == 200, "/api/state with the QR code's key answered %d" % status)

            # "Reset the link".
            a11y.press(tree, "push button", "Reset the link")

            def new_link():
                now = phone_link(read_qr(x, window, os.path.join(shots, "settings-phone-reset.png")), app.port)
                return now if now and now[1] != key else None
            new = wait_for(new_link, 15, "the QR code with a new key")
            status, _ = app.get("/api/state", key=key)
            check(status == 401, "/api/state with the old key answered %d" % status)
            status, _ = app.get("/api/state", key=new[1])
            check(status == 200, "/api/state with the new key answered %d" % status)
            saved = json.load(open(os.path.join(home.support, "settings.json"), encoding="utf-8"))
            check(new[1] not in json.dumps(saved), "the new key is in settings.json")

            # The Discogs tab, for its picture.
            a11y.show_tab(tree, "Discogs")
            a11y.find(tree, "password text", "Personal access token")
            x.screenshot(os.path.join(shots, "settings-discogs.png"), window)

            # The OBS tab and "Add overlay to OBS".
            a11y.show_tab(tree, "OBS")
            before = len(obs.created())
            a11y.press(tree, "push button", "Add overlay to OBS")
            wait_for(lambda: len(obs.created()) > before, 10, "CreateInput at the fake OBS")
            created = obs.created()[-1]["requestData"]
            check(created.get("inputKind") == "browser_source", "input kind %r" % created.get("inputKind"))
            check(created.get("inputSettings", {}).get("url") == app.overlay,
                  "CreateInput asked for %r, the overlay is %r" % (created.get("inputSettings"), app.overlay))
            # One press, one source: a second request would follow within the second.
            check(holds(lambda: len(obs.created()) == 1, 0.8), "CreateInput requests %d" % len(obs.created()))
            x.screenshot(os.path.join(shots, "settings-obs.png"), window)
        finally:
            app.stop(within=5)

    home.remove()
    print("ok: phone link on port %d read from the QR code, reset locks out the old key, overlay added to OBS; "
          "pictures in %s" % (app.port, shots))


main()
