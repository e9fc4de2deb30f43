#!/usr/bin/python3
"""The Look tab of the running program on an X server of its own, with the real overlay page
in its preview: no web engine process runs before the tab is shown; dragging the track block
in the preview to the bottom right stores look.trackCorner "br" in settings.json and sends it
to an overlay client; /preview-bg answers 404 until a background is picked in the file panel,
then 200 with that file. Prints the PSS of the program with its web engine processes before
the window opens, with the Look tab shown and after the window is closed, and leaves a
picture of the tab in <build>/e2e-shots/settings-look.png. The tab and its buttons are found by
role and name in the accessibility tree; the page inside the preview is not in it, so the
preview's picture is found and dragged in by its pixels."""
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, holds, read_json, wait_for  # noqa: E402
import a11y  # noqa: E402
import processes  # noqa: E402
from processes import close_window, command, engine_processes, pss_kb  # noqa: E402

SCREEN = (1600, 1100)
WINDOW = (1400, 950)


# --- an overlay client of the program's WebSocket channel -------------------------------------

class Overlay(threading.Thread):
    def __init__(self, port):
        super().__init__(daemon=True)
        self.messages = []
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            check(chunk, "the WebSocket upgrade was not answered")
            head += chunk
        check(head.startswith(b"HTTP/1.1 101"), "upgrade answered %r" % head[:40])
        self.sock.settimeout(None)
        self.start()

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def run(self):
        try:
            while True:
                first, second = self._read(2)
                length = second & 0x7F
                if length == 126:
                    length = struct.unpack(">H", self._read(2))[0]
                elif length == 127:
                    length = struct.unpack(">Q", self._read(8))[0]
                payload = self._read(length)
                if first & 0x0F == 1:
                    self.messages.append(json.loads(payload))
        except (OSError, EOFError, ValueError):
            pass

    def configs(self):
        return [m["config"] for m in list(self.messages) if m.get("type") == "config"]


# --- the screen -------------------------------------------------------------------------------

def grab(x, box, scale=1):
    """The pixels of a box of the screen as rows of (r, g, b), every `scale`th in each direction."""
    left, top, width, height = box
    png = subprocess.run(["import", "-display", x.display, "-window", "root", "-crop",
                          "%dx%d+%d+%d" % (width, height, left, top), "png:-"],
                         capture_output=True, check=True, timeout=20).stdout
    width, height = width // scale, height // scale
    raw = subprocess.run(["convert", "png:-", "-sample", "%dx%d!" % (width, height), "-depth", "8", "rgb:-"],
                         input=png, capture_output=True, check=True, timeout=20).stdout
    return [[tuple(raw[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)] for r in range(height)]


def dark(p):
    return p[0] * 0.3 + p[1] * 0.59 + p[2] * 0.11 < 90


def preview_box(x, window):
    """The preview's picture inside the window (screen coordinates): the one large dark
    rectangle right of the form, found on a picture at half size."""
    wx, wy = window[0], window[1]
    pixels = grab(x, window, 2)
    wh, ww = len(pixels), len(pixels[0])
    rows = [r for r in range(wh) if sum(1 for c in range(ww // 4, ww) if dark(pixels[r][c])) > ww // 5]
    if len(rows) < 25:
        return None
    cols = [c for c in range(ww // 4, ww) if sum(1 for r in rows if dark(pixels[r][c])) > len(rows) * 0.6]
    if len(cols) < 25:
        return None
    return wx + 2 * cols[0], wy + 2 * rows[0], 2 * (cols[-1] - cols[0] + 1), 2 * (rows[-1] - rows[0] + 1)


def settled(x, box):
    """Whether the box shows the same picture twice in a row, a third of a second apart: the
    page in it has drawn what it was sent and its transitions are over."""
    first = grab(x, box, 4)
    time.sleep(0.3)
    return first == grab(x, box, 4)


def memory_settled(pid):
    return processes.settled(pss_kb, pid)


def main():
    binary, build = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)

    with XServer(size="%dx%d" % SCREEN) as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True})
        background = os.path.join(home.dir, "my frame.png")
        subprocess.run(["convert", "-size", "320x180", "gradient:#203a43-#2c5364", background], check=True)
        app = Groovra(binary, home, dict(x.env, **a11y.ENV))
        settings_file = os.path.join(home.support, "settings.json")
        figures = {}
        try:
            wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 15, "the Groovra window")
            # A web engine started with the program would be running within the second.
            check(holds(lambda: not engine_processes(app.proc.pid), 1.0),
                  "web engine processes before any preview: %r" % [command(p) for p in engine_processes(app.proc.pid)])
            figures["before"] = pss_kb(app.proc.pid)
            overlay = Overlay(app.port)
            check(app.get("/preview-bg")[0] == 404, "/preview-bg before a background was picked")

            subprocess.run([binary], env=dict(x.env, GROOVRA_HOME=home.dir), capture_output=True, timeout=15)
            wait_for(lambda: x.windows("^Groovra Settings$", app.proc.pid), 10, "the Settings window")
            window = x.windows("^Groovra Settings$", app.proc.pid)[0]
            x.xdotool("windowmove", "--sync", window, "0", "0")
            x.xdotool("windowsize", "--sync", window, str(WINDOW[0]), str(WINDOW[1]))
            tree = a11y.window(a11y.application(app.proc.pid), "Groovra Settings")
            wait_for(lambda: a11y.extents(tree)[2:] == WINDOW, 10, "the window at its new size")
            check(holds(lambda: not engine_processes(app.proc.pid), 1.0),
                  "web engine processes while the Input tab shows")

            a11y.show_tab(tree, "Look")
            wait_for(lambda: engine_processes(app.proc.pid), 15, "the web engine for the Look tab")
            geometry = x.geometry(window)
            wait_for(lambda: preview_box(x, geometry), 20, "the preview's picture")
            # The page's configuration and the demo track.
            box = wait_for(lambda: (lambda b: b if b and settled(x, b) else None)(preview_box(x, geometry)), 20,
                           "the preview's picture to settle")
            figures["look tab"] = pss_kb(app.proc.pid)

            # Drag the track block (its cover, at the top left of the picture) to the bottom right.
            left, top, width, height = box
            start = (left + int(width * 0.0465), top + int(width * 0.0405))
            end = (left + int(width * 0.8), top + int(height * 0.8))
            x.xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
            x.xdotool("mousedown", "1")
            for i in range(1, 21):
                x.xdotool("mousemove", "--sync", str(start[0] + (end[0] - start[0]) * i // 20),
                          str(start[1] + (end[1] - start[1]) * i // 20))
                time.sleep(0.02)
            x.xdotool("mouseup", "1")
            wait_for(lambda: (read_json(settings_file) or {}).get("look", {}).get("trackCorner") == "br", 10,
                     "look.trackCorner \"br\" in settings.json")
            wait_for(lambda: any(c.get("track_corner") == "br" for c in overlay.configs()), 5,
                     "track_corner \"br\" in a config the overlay client received")
            saved = read_json(settings_file)["look"]
            check(0 <= saved["trackInsetX"] <= 48 and 0 <= saved["trackInsetY"] <= 48, "margins %r" % saved)
            wait_for(lambda: settled(x, box), 10, "the preview to settle after the drag")
            subprocess.run(["import", "-display", x.display, "-window", "root", "-crop",
                            "%dx%d+%d+%d" % (geometry[2], geometry[3], geometry[0], geometry[1]), os.path.join(shots, "settings-look.png")], check=True)

            # A background from the file panel.
            plain = grab(x, box, 4)
            a11y.press(tree, "push button", "Load your own screenshot...")
            a11y.file_panel(app.proc.pid, "Load your own screenshot", background)
            wait_for(lambda: app.get("/preview-bg")[0] == 200, 10, "/preview-bg after the pick")
            with open(background, "rb") as f:
                check(app.get("/preview-bg")[1] == f.read(), "/preview-bg is not the picked file")
            wait_for(lambda: grab(x, box, 4) != plain and settled(x, box), 20, "the background in the preview")
            subprocess.run(["import", "-display", x.display, "-window", "root", "-crop",
                            "%dx%d+%d+%d" % (geometry[2], geometry[3], geometry[0], geometry[1]), os.path.join(shots, "settings-look-background.png")],
                           check=True)

            # The window was made anew for the web view's surface: ask for it again.
            for current in x.windows("^Groovra Settings$", app.proc.pid):
                close_window(x.display, current)
            wait_for(lambda: not x.windows("^Groovra Settings$", app.proc.pid), 10, "the Settings window closed")
            wait_for(lambda: not [p for p in engine_processes(app.proc.pid) if "--type=renderer" in command(p)], 15,
                     "the preview's page process gone after the window closed")
            figures["after close"] = wait_for(lambda: memory_settled(app.proc.pid), 20, "the memory to settle")
        finally:
            app.stop(within=5)

    home.remove()
    print("pss (program and its web engine processes): before %d kB, Look tab shown %d kB, after closing %d kB"
          % (figures["before"], figures["look tab"], figures["after close"]))
    print("ok: no web engine before the Look tab; the dragged track block is in the bottom right corner in "
          "settings.json and at the overlay; /preview-bg 404 then 200; pictures in %s" % shots)


main()
