#!/usr/bin/python3
"""The live page on a relay: an HTTPS fake relay on loopback with a certificate from a test
authority made here by openssl, and the built program trusting that authority through its test
seam; both run in a network namespace of this test's own with a dummy interface up, so the
program counts as online whatever the machine's network, and nothing can leave it.

After a manual entry one push reaches the relay 2 to 3 seconds later with the same bearer every
time, a secret kept out of the settings and the log; a relay error shows on the state feed and
is retried 10 seconds later; /qr.png holds the page address; shout-outs reach an overlay
client 10 seconds apart; a relay whose certificate is not from the test authority never gets a
push. The last line gives the measured push delay.

Run by ctest as: live_page.py <groovra binary> <build dir>   (needs root for the namespace)
"""
import asyncio
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, free_port, wait_for  # noqa: E402
from fake_relay import FakeRelay, endpoints_file, enter_network_namespace, make_authority, make_leaf  # noqa: E402

import websockets  # noqa: E402

PAGE = "https://relay.test/live/night-owl"


def find_live(state):
    """The live page's part of the state feed."""
    if isinstance(state, dict):
        if "live" in state and isinstance(state["live"], dict) and "status" in state["live"]:
            return state["live"]
        for v in state.values():
            found = find_live(v)
            if found:
                return found
    return None


def live_status(app):
    status, body = app.get("/api/state", key=app.key)
    check(status == 200, "state answered %d" % status)
    return (find_live(json.loads(body)) or {}).get("status")


def manual(app, artist, title):
    status, body = app.post("/api/manual", {"artist": artist, "title": title})
    check(status == 200, "manual entry answered %d %r" % (status, body))


def pushes(relay):
    return relay.requests("POST", "/api/push")


async def listen(port, seconds):
    """The shout messages an overlay client receives within `seconds`, with their arrival time."""
    got = []
    async with websockets.connect("ws://127.0.0.1:%d/ws" % port, open_timeout=5) as ws:
        deadline = time.time() + seconds
        while time.time() < deadline and len(got) < 2:
            try:
                raw = await asyncio.wait_for(ws.recv(), timeout=max(0.1, deadline - time.time()))
            except asyncio.TimeoutError:
                break
            message = json.loads(raw)
            if message.get("type") == "shout":
                got.append((time.time(), message))
    return got


def main():
    enter_network_namespace()
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="groovra-relay-")
    relay = rogue = app = None
    home = Home({"port": free_port(), "deviceUID": "",
                 "live": {"enabled": True, "handle": "night-owl", "relayURL": "https://relay.test",
                          "qrOn": True, "members": True, "shoutouts": True, "blockedWords": "bob"}})
    try:
        ca = make_authority(work)
        relay = FakeRelay(*make_leaf(work))
        env = {"GROOVRA_TEST_ENDPOINTS": endpoints_file(work, relay.base()), "GROOVRA_TEST_CA_FILE": ca}
        app = Groovra(binary, home, env)

        # The start touches the page; let that push go by first.
        wait_for(lambda: pushes(relay), 8, "the push after the start")
        time.sleep(1.5)
        before = len(pushes(relay))
        sent = time.time()
        manual(app, "Floating Points", "Silhouettes")
        wait_for(lambda: len(pushes(relay)) > before, 6, "the push after a manual entry")
        time.sleep(max(0, sent + 3.5 - time.time()))
        late = pushes(relay)[before:]
        check(len(late) == 1, "%d pushes after one manual entry" % len(late))
        delay = late[0]["t"] - sent
        check(2.0 <= delay <= 3.0, "the push came %.2f s after the entry" % delay)
        bearer = late[0]["headers"].get("Authorization", "")
        check(re.fullmatch(r"Bearer [A-Za-z0-9_-]{43}", bearer), "bearer %r" % bearer)
        body = late[0]["body"]
        check(body["handle"] == "night-owl" and body["live"] is True and
              [(t["artist"], t["title"]) for t in body["tracks"]] == [("Floating Points", "Silhouettes")],
              "push body %r" % body)

        manual(app, "Four Tet", "Baby")
        wait_for(lambda: len(pushes(relay)) > before + 1, 6, "the second push")
        check(pushes(relay)[-1]["headers"].get("Authorization") == bearer, "the bearer changed")
        secret = bearer.split(" ", 1)[1]
        for name in ("settings.json", "app.log"):
            check(secret not in home.read(name), "the relay secret is in %s" % name)

        # A relay error is shown and retried after 10 seconds.
        relay.push_status = 500
        before = len(pushes(relay))
        manual(app, "Burial", "Archangel")
        wait_for(lambda: live_status(app) == "Live page: error 500. Will try again.", 8, "the error status")
        failed = pushes(relay)[-1]["t"]
        relay.push_status = 200
        wait_for(lambda: len(pushes(relay)) > before + 1, 14, "the retry")
        gap = pushes(relay)[-1]["t"] - failed
        check(9.5 <= gap <= 11.0, "the retry came %.2f s after the failure" % gap)
        wait_for(lambda: live_status(app) == "Live page up to date.", 4, "the status after the retry")

        # The page's QR code.
        png = subprocess.run(["curl", "-sf", app.url("/qr.png")], capture_output=True, check=True).stdout
        scan = subprocess.run(["zbarimg", "--raw", "-q", "-"], input=png, capture_output=True)
        check(scan.stdout.decode().strip() == PAGE, "the QR code reads %r" % scan.stdout)

        # Shout-outs: three come, one is blocked; two reach the overlay 10 s apart.
        polled = len(relay.requests("GET", "/api/shouts"))
        check(polled > 0, "no shout-out poll while a set runs")
        relay.shouts.append({"shouts": [{"name": "Ana", "shows": 3}, {"name": "Bobby", "shows": 2},
                                        {"name": "Cy", "shows": 12, "streak": 3, "level": "Regular"}],
                             "last": "m3"})
        shouts = asyncio.run(listen(app.port, 40))
        check([m["name"] for _, m in shouts] == ["Ana", "Cy"], "shouts %r" % shouts)
        check(shouts[1][1]["detail"] == "12th show \u00b7 3 in a row \u00b7 Regular", "detail %r" % shouts[1][1])
        check(shouts[1][0] - shouts[0][0] >= 9.9, "shouts %.2f s apart" % (shouts[1][0] - shouts[0][0]))
        # The poll after the one that brought them carries their cursor; it goes out in the same
        # tick as the second shout, so it may reach the relay just after that shout arrives here.
        def afters():
            return [p["query"].get("after", [None])[0] for p in relay.requests("GET", "/api/shouts")]
        wait_for(lambda: "m3" in afters(), 12, "a poll carrying the cursor m3")
        seen = afters()
        check(all(a == "m3" for a in seen[seen.index("m3"):]), "the polls carried after=%r" % seen)
        app.stop()
        app = None

        # A relay whose certificate comes from another authority gets nothing.
        other = os.path.join(work, "other")
        os.makedirs(other)
        make_authority(other, "Someone Else")
        rogue = FakeRelay(*make_leaf(other))
        env["GROOVRA_TEST_ENDPOINTS"] = endpoints_file(other, rogue.base())
        app = Groovra(binary, home, env)
        manual(app, "Kiasmos", "Looped")
        wait_for(lambda: live_status(app) == "Live page: no connection. Will try again.", 8, "no connection")
        check(rogue.log == [], "the rogue relay got %r" % rogue.log)
        print("live_page: push_delay_s=%.2f" % delay)
    except SystemExit:
        try:
            sys.stderr.write("app.log:\n" + home.read("app.log")[-3000:])
        except OSError:
            pass
        raise
    finally:
        if app:
            app.stop()
        for r in (relay, rogue):
            if r:
                r.stop()
        home.remove()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
