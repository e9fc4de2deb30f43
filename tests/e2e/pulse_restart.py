#!/usr/bin/python3
"""The sound server dies mid-set and comes back with the same sink and source: capture reopens
on its own and the next record is logged. Then how promptly SIGTERM ends the program, with a
sound server and with none. The server here is this test's own, so killing it disturbs no
other test."""
import json
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, fail, free_port, wait_for, write_wav  # noqa: E402

RATE = 48000
AFTER = 4.0          # seconds of audio the scripted service needs before it names the record
BACK_WITHIN = 10.0   # from the server's return to the record in the set
EXIT_WITHIN = 1.0    # median exit time after SIGTERM
RUNS = 5
NO_SERVER = "The sound server is not running. Waiting for it."


def chord(t):
    return 0.25 * (math.sin(2 * math.pi * 220 * t) + 0.5 * math.sin(2 * math.pi * 277.2 * t))


class PrivateServer:
    """A PulseAudio server in a runtime folder of its own, with one null sink and a source
    over its monitor, that the test can kill and start again."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="groovra-pulse-")
        runtime = os.path.join(self.dir, "pulse")
        self.address = "unix:" + os.path.join(runtime, "native")
        self.daemon_env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, PULSE_RUNTIME_PATH=runtime)
        self.daemon_env.pop("PULSE_SERVER", None)
        # The shared server holds the session bus name a second server would take.
        self.daemon_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # What clients need to find this server and no other.
        self.client_env = {"XDG_RUNTIME_DIR": self.dir, "PULSE_RUNTIME_PATH": runtime, "PULSE_SERVER": self.address}
        self.sink = "gvr%d" % os.getpid()
        self.source = self.sink + "in"
        self.pid_file = os.path.join(runtime, "pid")

    def run(self, *args, **kw):
        return subprocess.run(list(args), env=dict(os.environ, **self.client_env), capture_output=True, text=True, **kw)

    def start(self):
        subprocess.run(["pulseaudio", "-n", "--load=module-native-protocol-unix", "--daemonize=yes",
                        "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=yes"],
                       env=self.daemon_env, capture_output=True, check=True)
        self.started = time.time()
        wait_for(lambda: self.run("pactl", "info").returncode == 0, 10, "the sound server to answer")
        for module in (["module-null-sink", "sink_name=" + self.sink],
                       ["module-remap-source", "master=%s.monitor" % self.sink, "source_name=" + self.source]):
            check(self.run("pactl", "load-module", *module).returncode == 0, "cannot load %s" % module[0])

    def pid(self):
        try:
            with open(self.pid_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def kill(self):
        """As a crash would: no goodbye to the clients."""
        pid = self.pid()
        check(pid is not None, "no pid file for the sound server")
        os.kill(pid, signal.SIGKILL)

        def gone():
            try:
                os.kill(pid, 0)
                return False
            except ProcessLookupError:
                return True
        wait_for(gone, 5, "the sound server to die")

    def play(self, path):
        return subprocess.Popen(["paplay", "-d", self.sink, path], env=dict(os.environ, **self.client_env))

    def remove(self):
        pid = self.pid()
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


def state(app):
    status, body = app.get("/api/state", key=app.key)
    check(status == 200, "GET /api/state answered %d" % status)
    return json.loads(body)


def tracks(folder):
    try:
        with open(os.path.join(folder, "tracklist.json")) as f:
            return json.load(f)["tracks"]
    except (OSError, ValueError, KeyError):
        return []


def restart_mid_set(binary, server, work):
    track = os.path.join(work, "track.wav")
    write_wav(track, 8, chord, RATE)
    script = os.path.join(work, "recognition.json")
    with open(script, "w") as f:
        json.dump({"after_seconds": AFTER, "id": "rec-7", "artist": "Moodymann", "title": "Shades of Jae"}, f)
    home = Home({"port": free_port(), "deviceUID": server.source, "deviceName": "Test input", "channels": [1, 2],
                 "source": "shazam"})
    app = Groovra(binary, home, dict(server.client_env, GROOVRA_TEST_RECOGNITION=script))
    try:
        wait_for(lambda: "Listening to " in home.read("app.log"), 10, "the capture to start")
        status, body = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d %r" % (status, body))
        folder = wait_for(lambda: (home.set_folders() or [None])[-1], 5, "the set folder")

        server.kill()
        wait_for(lambda: state(app)["status"] == NO_SERVER, 5, "the status to name the missing server")
        time.sleep(4)  # past the watchdog's 3 s, so it has tried at least once in vain
        server.start()
        back = server.started
        wait_for(lambda: home.read("app.log").count("Listening to ") >= 2, BACK_WITHIN, "the capture to reopen")
        reopened = time.time() - back
        player = server.play(track)
        row = wait_for(lambda: (tracks(folder) or [None])[0], BACK_WITHIN - (time.time() - back), "the record")
        logged = time.time() - back
        player.wait(timeout=30)
    finally:
        app.stop()
    check(row["title"] == "Shades of Jae" and row["key"] == "rec-7", "logged %r" % row)
    log = home.read("app.log")
    check("Couldn't open the input device" not in log, "a failed open was logged:\n" + log)
    home.remove()
    return reopened, logged


def exit_times(binary, extra_env, device):
    """Seconds from SIGTERM to exit, once per run, with a set running."""
    times = []
    for _ in range(RUNS):
        home = Home({"port": free_port(), "deviceUID": device, "deviceName": "Test input", "channels": [1],
                     "source": "shazam"})
        app = Groovra(binary, home, extra_env)
        status, _ = app.post("/api/action", {"action": "start_set"})
        check(status == 200, "start_set answered %d" % status)
        folder = wait_for(lambda: (home.set_folders() or [None])[-1], 5, "the set folder")
        time.sleep(1.0)
        times.append(app.stop(within=10.0))
        with open(os.path.join(folder, "tracklist.json")) as f:
            check(json.load(f).get("started"), "no set file after the exit")
        home.remove()
    return statistics.median(times), times


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="groovra-restart-")
    server = PrivateServer()
    try:
        server.start()
        reopened, logged = restart_mid_set(binary, server, work)
        with_server, _ = exit_times(binary, server.client_env, server.source)
    finally:
        server.remove()
    # Nobody answers at this address.
    nowhere = {"PULSE_SERVER": "unix:" + os.path.join(work, "no-server"), "XDG_RUNTIME_DIR": work}
    without_server, runs = exit_times(binary, nowhere, "gvnone")
    check(without_server < EXIT_WITHIN, "exit without a sound server took %.2f s (median of %r)"
          % (without_server, ["%.2f" % t for t in runs]))
    check(with_server < EXIT_WITHIN, "exit with a sound server took %.2f s" % with_server)
    shutil.rmtree(work, ignore_errors=True)
    print("ok: capture back %.2f s and the record logged %.2f s after the server returned; "
          "exit after SIGTERM, median of %d: %.3f s with a sound server, %.3f s without"
          % (reopened, logged, RUNS, with_server, without_server))


main()
