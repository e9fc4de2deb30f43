#!/usr/bin/python3
"""The desktop program on an X server of its own: the Welcome window and the "Groovra"
window on a first run, one instance per home (a second launch brings Settings forward and
exits), the tray icon under trayer with the panel at a click, the theme followed without a
restart, a clean exit on SIGTERM with the set saved, and the printing modes with no display."""
import json
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, holds, wait_for  # noqa: E402
import a11y  # noqa: E402


def home_with(**settings):
    return Home(dict({"port": free_port(), "deviceUID": ""}, **settings))


def first_run(binary):
    with XServer() as x:
        home = home_with()
        app = Groovra(binary, home, x.env)
        try:
            wait_for(lambda: x.windows("^Welcome to Groovra$", app.proc.pid), 15, "the Welcome window")
            wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 15, "the Groovra window")
        finally:
            app.stop(within=5)
            home.remove()


def onboarded_second_launch_and_theme(binary):
    with XServer() as x:
        home = home_with(onboarded=True, theme="dark")
        change = os.path.join(home.dir, "light.json")
        with open(change, "w") as f:
            json.dump({"theme": "light"}, f)
        app = Groovra(binary, home, dict(x.env, GROOVRA_TEST_SETTINGS_IMPORT=change, **a11y.ENV))
        try:
            window = wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 15, "the Groovra window")[0]
            # The start shows Welcome in the same turn as the panel: by the time the program
            # answers for its panel, a Welcome window would be in its tree as well.
            tree = a11y.application(app.proc.pid)
            a11y.window(tree, "Groovra")
            check(not a11y.find_all(tree, None, "Welcome to Groovra"), "Welcome shown although onboarded")

            left, top, _, _ = x.geometry(window)
            wait_for(lambda: x.pixel(left + 4, top + 4) == "#0D0D0D", 10, "the dark surface in the panel")
            app.proc.send_signal(signal.SIGUSR1)
            wait_for(lambda: x.pixel(left + 4, top + 4) == "#D6D6D6", 10, "the light surface after the change")

            started = time.time()
            second = subprocess.run([binary], env=dict(x.env, GROOVRA_HOME=home.dir), capture_output=True,
                                    text=True, timeout=10)
            took = time.time() - started
            check(second.returncode == 0, "second launch exited %d: %s" % (second.returncode, second.stderr))
            # The 3 s are the release program's; a sanitizer build starts several times slower.
            limit = 9 if "ASAN_OPTIONS" in os.environ else 3
            check(took < limit, "second launch took %.1f s" % took)
            check("Overlay:" not in second.stdout, "the second launch started a station: %r" % second.stdout)
            wait_for(lambda: x.windows("^Groovra Settings$", app.proc.pid), 10, "Settings after the reopen")
            check(app.proc.poll() is None, "the first instance ended")

            # An open set is saved on the way out, and the port is given back.
            status, body = app.post("/api/manual", {"artist": "Theo Parrish", "title": "Summertime Is Here",
                                                    "display": True})
            check(status == 200, "manual entry answered %d %r" % (status, body))
            tracklist = wait_for(lambda: [os.path.join(d, "tracklist.json") for d in home.set_folders()
                                          if os.path.exists(os.path.join(d, "tracklist.json"))], 10,
                                 "the set's tracklist.json")[0]
            before = os.stat(tracklist).st_mtime_ns
            time.sleep(1.1)  # past the file system's clock step, so a write at shutdown shows
            app.stop(within=5)
            check(os.stat(tracklist).st_mtime_ns > before, "tracklist.json was not written at shutdown")
            with open(tracklist, encoding="utf-8") as f:
                check(json.load(f)["tracks"][0]["title"] == "Summertime Is Here", "the saved set lost its track")
            with socket.socket() as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind(("0.0.0.0", app.port))
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
            home.remove()


def tray(binary):
    with XServer(tray=True) as x:
        panel = x.windows("^panel$")[0]
        home = home_with(onboarded=True)
        app = Groovra(binary, home, x.env)
        try:
            wait_for(lambda: x.geometry(panel)[2] >= 16, 15, "the icon embedded in trayer")
            check(holds(lambda: not x.windows("^Groovra$", app.proc.pid), 0.5),
                  "a Groovra window although there is a tray")
            left, top, width, height = x.geometry(panel)
            x.xdotool("mousemove", str(left + width // 2), str(top + height // 2), "click", "1")
            popup = wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 10, "the panel after a click")[0]
            px, py, _, _ = x.geometry(popup)
            check(py >= top + height, "the panel sits at %d, over the tray" % py)
            check(px >= 0, "the panel is off the screen")
        finally:
            app.stop(within=5)
            home.remove()


def no_display(binary):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    home = home_with(onboarded=False)
    try:
        env["GROOVRA_HOME"] = home.dir
        match = subprocess.run([binary, "--match-file", os.path.join(home.dir, "missing.wav")], env=env,
                               capture_output=True, text=True, timeout=150)
        check(match.returncode == 3 and match.stdout.startswith("ERROR "), "match-file: %d %r" %
              (match.returncode, match.stdout))
        check(match.stderr == "", "match-file wrote to stderr: %r" % match.stderr)
        check(not os.path.exists(os.path.join(home.support, "app.log")), "match-file started the station")
        check_mode = subprocess.run([binary, "--musickit-check", "USRC17607839"], env=env, capture_output=True,
                                    text=True, timeout=30)
        check(check_mode.returncode == 4 and check_mode.stdout ==
              "authorization before: restricted\nauthorization: restricted. Stopping.\n", "musickit-check: %d %r" %
              (check_mode.returncode, check_mode.stdout))

        # The program itself runs off screen and says so once.
        app = Groovra(binary, home, prefix=("env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"))
        app.proc.send_signal(signal.SIGTERM)
        check(app.proc.wait(timeout=5) == 0, "no clean exit without a display")
        err = app.proc.stderr.read()
        check(err.count("\n") == 1 and "display" in err.lower(), "stderr without a display: %r" % err)
    finally:
        home.remove()


def main():
    binary = sys.argv[1]
    for step in (first_run, onboarded_second_launch_and_theme, tray, no_display):
        step(binary)
    print("ok")


if __name__ == "__main__":
    main()
