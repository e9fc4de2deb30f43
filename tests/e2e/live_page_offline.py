#!/usr/bin/python3
"""The live page without a network. In a network namespace with only the loopback (no default
route) and the page set up, a set runs: nothing reaches the relay, and the Settings window's
Live section (read through the accessibility tree) and app.log say the page can't publish,
app.log once however long it lasts. Nothing listens at the relay's address meanwhile. Then
the relay starts and the network comes up: the next push lands with the whole set and the line
says the page is up to date. Leaves pictures of the section in <build>/e2e-shots. The last
line gives the time from the network to the push.

Run by ctest as: live_page_offline.py <groovra binary> <build dir>   (needs root for the namespace)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, holds, wait_for  # noqa: E402
from fake_relay import FakeRelay, endpoints_file, ip, make_authority, make_leaf, stand_in_network  # noqa: E402
import a11y  # noqa: E402
from a11y import ENV  # noqa: E402

MARK = "GROOVRA_E2E_LIVE_OFFLINE"
DISPLAY_MARK = "GROOVRA_E2E_LIVE_OFFLINE_DISPLAY"
NETWORK = "10.254.78.1/24"
OFFLINE = "Live page: no connection. Will try again."
UP_TO_DATE = "Live page up to date."


def enter_offline_namespace():
    """Re-runs this script in a network namespace of its own with only the loopback up, on an X
    server started out here (one started in the namespace would take over the tests' display)."""
    if os.environ.get(MARK) != "inside":
        with XServer(size="1280x1000") as x:
            done = subprocess.run(["unshare", "--net", "--", sys.executable, *sys.argv],
                                  env=dict(os.environ, **{MARK: "inside", DISPLAY_MARK: x.display}))
        sys.exit(done.returncode)
    ip("link", "set", "lo", "up")
    routes = subprocess.run(["ip", "route", "show", "default"], capture_output=True, text=True).stdout.strip()
    check(routes == "", "a default route in the namespace: %r" % routes)


def state(app):
    status, body = app.get("/api/state", key=app.key)
    check(status == 200, "state answered %d" % status)
    return json.loads(body)


def manual(app, artist, title):
    status, body = app.post("/api/manual", {"artist": artist, "title": title})
    check(status == 200, "manual entry answered %d %r" % (status, body))


def logged(home, line):
    return sum(1 for l in home.log_lines() if l.endswith("  " + line))


def main():
    enter_offline_namespace()
    binary = sys.argv[1]
    build = sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="groovra-live-offline-")
    home = Home({"port": free_port(), "deviceUID": "", "onboarded": True,
                 "live": {"enabled": True, "handle": "night-owl", "relayURL": "https://relay.test"}})
    relay = app = None
    try:
        ca = make_authority(work)
        leaf = make_leaf(work)
        relay_port = free_port()
        with XServer.attach(os.environ[DISPLAY_MARK]) as x:
            endpoints = endpoints_file(work, "https://127.0.0.1:%d" % relay_port)
            env = dict(x.env, **ENV, GROOVRA_TEST_ENDPOINTS=endpoints, GROOVRA_TEST_CA_FILE=ca)
            app = Groovra(binary, home, env)
            wait_for(lambda: state(app)["online"] is False, 15, "the program to see no network")
            manual(app, "Floating Points", "Silhouettes")

            window, frame = a11y.open_settings(x, app, (1000, 960))
            a11y.show_tab(frame, "Sets")
            line = a11y.find(frame, "label", OFFLINE, seconds=15)
            a11y.find(frame, "label", "https://relay.test/live/night-owl")
            x.screenshot(os.path.join(shots, "live-section-offline.png"), window)
            wait_for(lambda: logged(home, OFFLINE) == 1, 5, "app.log to say the page can't publish")

            # More of the set while offline: the page stays due, the log says nothing more.
            manual(app, "Four Tet", "Baby")
            check(holds(lambda: logged(home, OFFLINE) == 1 and a11y.name(line) == OFFLINE, 5),
                  "the line or app.log changed while offline: %r, %d lines" % (a11y.name(line), logged(home, OFFLINE)))

            relay = FakeRelay(*leaf, port=relay_port)
            stand_in_network(NETWORK)
            up = time.time()
            wait_for(lambda: state(app)["online"] is True, 10, "the program to see the network")
            wait_for(lambda: relay.requests("POST", "/api/push"), 20, "a push once the network is up")
            landed = relay.requests("POST", "/api/push")[0]
            tracks = [(t["artist"], t["title"]) for t in landed["body"]["tracks"]]
            check(tracks == [("Floating Points", "Silhouettes"), ("Four Tet", "Baby")], "the push carried %r" % tracks)
            wait_for(lambda: a11y.name(line) == UP_TO_DATE, 10, "the line to say the page is up to date")
            check(not a11y.find_all(frame, "label", OFFLINE), "the no-connection line still shows")
            wait_for(lambda: logged(home, UP_TO_DATE) == 1, 5, "app.log to say the page is up to date")
            lines = [l.split("  ", 1)[-1] for l in home.log_lines() if "  Live page" in l]
            check(lines == [OFFLINE, UP_TO_DATE], "app.log's live page lines: %r" % lines)
            x.screenshot(os.path.join(shots, "live-section-back.png"), window)
            app.stop()
            app = None
        print("live_page_offline: push_after_network_s=%.2f" % (landed["t"] - up))
    except SystemExit:
        try:
            sys.stderr.write("app.log:\n" + home.read("app.log")[-3000:])
        except OSError:
            pass
        raise
    finally:
        if app and app.proc.poll() is None:
            app.proc.kill()
        if relay:
            relay.stop()
        home.remove()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
