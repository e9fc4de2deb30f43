"""Helpers for the end-to-end scripts: a temporary home, the program as a child process,
and plain HTTP on loopback."""
import json
import math
import os
import struct
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import wave


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fail(message):
    raise SystemExit("FAIL: " + message)


def check(condition, message):
    if not condition:
        fail(message)


def wait_for(predicate, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def holds(predicate, seconds):
    """Whether `predicate` stays true for `seconds`: for what must not happen, where nothing
    tells that the moment it could have happened is past."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if not predicate():
            return False
        time.sleep(0.05)
    return bool(predicate())


def pactl(*args):
    return subprocess.run(["pactl", *args], check=True, capture_output=True, text=True).stdout.strip()


class SoundInput:
    """A null sink of our own with a source over its monitor: the test sound server is shared
    with tests that may play into its other sinks at the same time."""

    def __init__(self, prefix):
        self.sink = "%s%d" % (prefix, os.getpid())
        self.source = self.sink + "in"
        self.modules = []

    def plug(self):
        self.modules = [pactl("load-module", "module-null-sink", "sink_name=" + self.sink)]
        self.modules.append(pactl("load-module", "module-remap-source", "master=%s.monitor" % self.sink,
                                  "source_name=" + self.source))

    def unplug(self):
        for module in reversed(self.modules):
            subprocess.run(["pactl", "unload-module", module], capture_output=True)
        self.modules = []

    def __enter__(self):
        self.plug()
        return self

    def __exit__(self, *exc):
        self.unplug()


def write_wav(path, seconds, signal_at, rate=48000):
    """16-bit stereo, the same sample on both channels; `signal_at(t)` gives -1..1."""
    frames = bytearray()
    for n in range(int(seconds * rate)):
        s = max(-32767, min(32767, int(round(signal_at(n / rate) * 32767))))
        frames += struct.pack("<hh", s, s)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def chord(t):
    """A chord with a pulse, loud enough to pass the silence gate."""
    pulse = 0.6 + 0.4 * (1 if (t * 2) % 1 < 0.5 else 0)
    return pulse * 0.25 * (math.sin(2 * math.pi * 220 * t) + 0.5 * math.sin(2 * math.pi * 277.2 * t)
                           + 0.4 * math.sin(2 * math.pi * 329.6 * t))


def with_sound_input(prefix, run):
    """Runs `run(binary, sink, source)` on a null sink of its own; the test sound server must run."""
    import sys
    check(os.environ.get("GROOVRA_TEST_SINK"), "run inside scripts/test-env.sh (no sound server)")
    with SoundInput(prefix) as device:
        run(sys.argv[1], device.sink, device.source)


def set_rows(folder):
    """The rows of a set folder's tracklist.json; none while it is missing or half written."""
    try:
        with open(os.path.join(folder, "tracklist.json")) as f:
            return json.load(f)["tracks"]
    except (OSError, ValueError, KeyError):
        return []


def read_json(path):
    """None when the file is missing or not (yet) whole JSON."""
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


class Home:
    """A GROOVRA_HOME with settings written before the program reads them."""

    def __init__(self, settings):
        self.dir = tempfile.mkdtemp(prefix="groovra-e2e-")
        self.support = os.path.join(self.dir, "Support")
        self.sets = os.path.join(self.dir, "Sets")
        os.makedirs(self.support)
        with open(os.path.join(self.support, "settings.json"), "w") as f:
            json.dump(settings, f)

    def read(self, name):
        with open(os.path.join(self.support, name), encoding="utf-8") as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def log_lines(self):
        """The lines of app.log so far; none before the program has made it."""
        try:
            return self.read("app.log").splitlines()
        except OSError:
            return []

    def set_folders(self):
        if not os.path.isdir(self.sets):
            return []
        return sorted(os.path.join(self.sets, d) for d in os.listdir(self.sets))


# Every outside service of the endpoints table (src/core/net/service_endpoints.h).
SERVICES = ("discogs-api", "discogs-site", "itunes", "serato", "relay", "twitch-id", "twitch-api",
            "twitch-eventsub", "twitch-site", "kick-id", "kick-api", "spotify-accounts", "spotify-api",
            "google-accounts", "google-oauth", "youtube-api", "tidal-login", "tidal-auth", "tidal-api",
            "tidal-site", "apple-music-api")


def endpoints_file(home, given=None):
    """A GROOVRA_TEST_ENDPOINTS file that points every service at a closed loopback port, with
    the entries of `given` (a dict, or the path of such a file) laid over it: no script sends
    a request off this machine unless it names a fake for that service."""
    closed = "http://127.0.0.1:%d" % free_port()
    table = {name: closed for name in SERVICES}
    if isinstance(given, str):
        with open(given, encoding="utf-8") as f:
            given = json.load(f)
    table.update(given or {})
    path = os.path.join(home.dir, "endpoints-all.json")
    with open(path, "w") as f:
        json.dump(table, f)
    return path



class Turntable:
    """Plays one file at a time into a sink and waits for the running program to name it,
    failing at once should the program die meanwhile."""

    def __init__(self, app, home, sink):
        self.app, self.home, self.sink = app, home, sink
        self.players = []

    def alive(self):
        if self.app.proc.poll() is not None:
            check(False, "the program died (status %r); stderr: %s" % (self.app.proc.poll(), self.app.proc.stderr.read()))

    def named(self, name, within=40):
        wait_for(lambda: self.alive() or any("Now playing: " + name in l for l in self.home.log_lines()), within,
                 "%s to be named" % name)

    def play(self, path):
        for p in self.players:
            p.terminate()
            p.wait(timeout=10)
        self.players[:] = [subprocess.Popen(["paplay", "-d", self.sink, path])]

    def index_lines(self):
        return [l for l in self.home.log_lines() if "fingerprints.idx" in l]

class Groovra:
    """The program running headless over a home; stop() sends SIGTERM. Every outside service
    points at a closed loopback port unless `extra_env` names a GROOVRA_TEST_ENDPOINTS file
    (its entries win)."""

    def __init__(self, binary, home, extra_env=None, prefix=(), args=()):
        """`prefix` goes before the binary, e.g. nsenter into a network namespace; it must exec
        the program, so that signals reach it. `args` go after it."""
        env = dict(os.environ, GROOVRA_HOME=home.dir)
        # Root has no web engine sandbox; only tests turn it off.
        env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
        env.pop("GROOVRA_WEB_DIR", None)
        env.update(extra_env or {})
        env["GROOVRA_TEST_ENDPOINTS"] = endpoints_file(home, (extra_env or {}).get("GROOVRA_TEST_ENDPOINTS"))
        self.home = home
        self.proc = subprocess.Popen([*prefix, binary, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.overlay = self._line("Overlay: ")
        self.phone = self._line("Phone: ")
        self.key = self.phone.split("?k=", 1)[1]
        self.port = int(self.overlay.split(":")[2].split("/")[0])

    def _line(self, prefix):
        line = self.proc.stdout.readline().strip()
        if not line and self.proc.poll() is not None:
            fail("the program ended (status %s) before printing %r; it said: %s"
                 % (self.proc.returncode, prefix, self.proc.stderr.read()[-3000:]))
        check(line.startswith(prefix), "expected a line starting with %r, got %r" % (prefix, line))
        return line[len(prefix):]

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def get(self, path, key=None):
        request = urllib.request.Request(self.url(path))
        if key:
            request.add_header("x-groovra-key", key)
        return self._send(request)

    def post(self, path, body, key=None):
        request = urllib.request.Request(self.url(path), data=json.dumps(body).encode(), method="POST")
        request.add_header("Content-Type", "application/json")
        request.add_header("x-groovra-key", key if key is not None else self.key)
        return self._send(request)

    @staticmethod
    def _send(request):
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def stop(self, within=3.0):
        started = time.time()
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=within)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("no exit within %.1f s of SIGTERM" % within)
        check(code == 0, "exit code %d after SIGTERM; stderr: %s" % (code, self.proc.stderr.read()))
        return time.time() - started


class XServer:
    """An X server of the script's own (Xvfb on a free display), so that a tray or windows
    opened here never meet the other tests' programs; optionally with Debian's trayer as the
    system tray. `env` carries its DISPLAY."""

    def __init__(self, size="1280x800", tray=False):
        read, write = os.pipe()
        self.procs = [subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24",
                                        "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)]
        os.close(write)
        number = b""
        deadline = time.time() + 10
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        check(number.strip().isdigit(), "Xvfb gave no display number")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        if tray:
            self.procs.append(subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                 "--transparent", "false", "--SetDockType", "true"], env=self.env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_for(lambda: self.windows(name="^panel$"), 10, "trayer's panel")

    @classmethod
    def attach(cls, display):
        """The X server a parent process started on `display`, closed by that parent. A script in a
        network namespace of its own needs it: an Xvfb started there takes the display of a server
        outside, whose socket file it replaces and then removes."""
        x = cls.__new__(cls)
        x.procs = []
        x.display = display
        x.env = dict(os.environ, DISPLAY=display)
        x.env.pop("WAYLAND_DISPLAY", None)
        return x

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.strip()

    def keys(self, *names, gap=0.1):
        """Key presses to the focused window, one at a time."""
        for name in names:
            self.xdotool("key", "--clearmodifiers", name)
            time.sleep(gap)

    def activate(self, window, tree):
        """Gives the X window the keyboard focus and waits until the program has made it its
        active window (`tree`: the window's accessible frame), so typed keys reach it."""
        import a11y
        self.xdotool("windowfocus", "--sync", window)
        wait_for(lambda: a11y.active(tree), 10, "the window %r active" % a11y.name(tree))

    def windows(self, name=None, pid=None, visible=True):
        """Window ids by title (a regular expression) and owning process."""
        args = ["search", "--all"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", str(pid)]
        args += ["--name", name or "."]
        return self.xdotool(*args).split()

    def geometry(self, window):
        """(x, y, width, height) on the screen."""
        fields = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def pixel(self, x, y):
        """The colour on the screen at (x, y) as "#RRGGBB", read with ImageMagick's import."""
        out = subprocess.run(["import", "-display", self.display, "-window", "root", "-crop", "1x1+%d+%d" % (x, y),
                              "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
        for word in out.split():
            if word.startswith("#") and len(word) >= 7:
                return word[:7].upper()
        return None

    def screenshot(self, path, window="root"):
        # A window holding a web view hangs `import -window <id>`: its part of the screen is cut instead.
        crop = []
        if window != "root":
            left, top, width, height = self.geometry(window)
            crop = ["-crop", "%dx%d+%d+%d" % (width, height, left, top)]
        subprocess.run(["import", "-display", self.display, "-window", "root", *crop, path], check=True,
                       capture_output=True, timeout=30)

    def close(self):
        for proc in reversed(self.procs):
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
