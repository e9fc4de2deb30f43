#!/usr/bin/python3
"""An overlay that connects (or reconnects, as OBS reloads browser sources) while a card is on
screen gets the configuration and that card with the time it has left."""
import asyncio
import json
import os
import sys
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, free_port  # noqa: E402


async def first_messages(app, wanted, seconds=3.0):
    got = {}
    async with websockets.connect("ws://127.0.0.1:%d/ws" % app.port, open_timeout=5) as overlay:
        deadline = time.time() + seconds
        while time.time() < deadline and not all(w in got for w in wanted):
            try:
                message = json.loads(await asyncio.wait_for(overlay.recv(), max(0.05, deadline - time.time())))
            except asyncio.TimeoutError:
                break
            got.setdefault(message.get("type"), message)
    return got


def main():
    binary = sys.argv[1]
    home = Home({"port": free_port(), "deviceUID": "", "look": {"displaySeconds": 40}})
    app = Groovra(binary, home)
    try:
        status, body = app.post("/api/manual", {"artist": "Moodymann", "title": "Shades Of Jae", "display": True})
        check(status == 200, "manual entry answered %d %r" % (status, body))
        time.sleep(2)
        got = asyncio.run(first_messages(app, ["config", "show"]))
        check("config" in got, "no config for a new overlay: %r" % got)
        show = got.get("show")
        check(show is not None, "no show for an overlay that connected while the card was on screen: %r" % got)
        check(show["artist"] == "Moodymann" and show["title"] == "Shades Of Jae", "show %r" % show)
        check(30 < show["seconds"] < 39, "the time left is %r, not about 38 s" % show["seconds"])

        status, _ = app.get("/api/do/hide", key=app.key)
        check(status == 200, "hide answered %d" % status)
        got = asyncio.run(first_messages(app, ["config", "show"], 1.5))
        check("config" in got and "show" not in got, "after hide a new overlay got %r" % got)
    finally:
        app.stop()
    home.remove()
    print("ok: a reloaded overlay gets the card on screen with %.1f s left" % show["seconds"])


main()
