#!/usr/bin/python3
"""200 overlay sockets from this machine that never answer a ping: a keyed control socket, the
overlay page and the phone page still answer, and within 60 s the silent sockets are gone while
the control socket, which answers its pings, stays."""
import asyncio
import base64
import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
from groovra_run import Groovra, Home, check, free_port  # noqa: E402

import websockets  # noqa: E402

CROWD = 200
WITHIN = 60.0


async def silent_overlay(port, n):
    reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
    key = base64.b64encode(n.to_bytes(16, "big")).decode()
    writer.write(("GET /overlay HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (port, key)).encode())
    await writer.drain()
    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
    check(head.startswith(b"HTTP/1.1 101"), "overlay socket %d got %r" % (n, head[:40]))
    return reader, writer


async def until_closed(reader):
    """Reads (pings included, never answered) until the server closes the socket."""
    try:
        while await reader.read(65536):
            pass
    except (ConnectionResetError, BrokenPipeError):
        pass
    return time.monotonic()


async def main(app):
    port = app.port
    started = time.monotonic()
    crowd = [await silent_overlay(port, n) for n in range(CROWD)]
    closed = [asyncio.create_task(until_closed(r)) for r, _ in crowd]

    # While the crowd is held: a keyed control socket and both pages.
    control = await asyncio.wait_for(websockets.connect("ws://127.0.0.1:%d/?k=%s" % (port, app.key)), 10)
    first = json.loads(await asyncio.wait_for(control.recv(), 10))
    check(first.get("type") == "state", "the control socket's first message: %r" % first)
    for path, key in (("/overlay", None), ("/", app.key)):
        status, body = await asyncio.to_thread(app.get, path, key)
        check(status == 200 and b"<html" in body.lower(), "GET %s answered %d while the crowd was held" % (path, status))

    done, pending = await asyncio.wait(closed, timeout=max(0.0, WITHIN - (time.monotonic() - started)))
    check(not pending, "%d of %d silent sockets still open after %.0f s" % (len(pending), CROWD, WITHIN))
    last = max(t.result() for t in done) - started
    check(control.open, "the control socket, which answers pings, was closed")
    pong = await control.ping()
    await asyncio.wait_for(pong, 5)
    status, _ = await asyncio.to_thread(app.get, "/overlay")
    check(status == 200, "GET /overlay answered %d after the crowd" % status)
    await control.close()
    for _, w in crowd:
        w.close()
    return last


def run(binary):
    home = Home({"port": free_port()})
    app = Groovra(binary, home)
    try:
        last = asyncio.run(main(app))
        check(app.proc.poll() is None, "the program died")
    finally:
        app.stop()
    home.remove()
    print("ok: the last silent socket went %.1f s after the crowd came" % last)


run(sys.argv[1])
