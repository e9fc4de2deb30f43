#!/usr/bin/python3
"""A WebSocket client that is not ours, driven by the server tests.

usage: ws_peer.py URL COUNT [ORIGIN]
Connects (with ORIGIN when given), prints "open", prints "msg <length> <type>" for COUNT
text messages, pings with a payload and prints "pong", sends a text, closes and prints
"closed". A refused handshake prints "refused <status>".
"""
import asyncio
import json
import sys

import websockets


async def main(url, count, origin):
    try:
        ws = await websockets.connect(url, origin=origin, max_size=None, open_timeout=5, ping_interval=None)
    except websockets.exceptions.InvalidStatusCode as e:
        print("refused", e.status_code, flush=True)
        return
    print("open", flush=True)
    for _ in range(count):
        msg = await asyncio.wait_for(ws.recv(), 10)
        print("msg", len(msg), json.loads(msg).get("type"), flush=True)
    pong = await ws.ping(b"groovra")
    await asyncio.wait_for(pong, 5)
    print("pong", flush=True)
    await ws.send("hello from outside")
    await ws.close()
    print("closed", flush=True)


asyncio.run(main(sys.argv[1], int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None))
