#!/usr/bin/env python3
"""Kick and the relay on loopback for the Kick loopback test: a test authority, the relay
(https, fake_relay.FakeRelay) with the Kick fake behind its Kick routes, and Kick itself (https).
Prints one JSON line {"relay", "kick", "ca", "client_id"}, then answers commands on stdin, one a
line, each with one JSON line:
  authorize <query>   the user allows the sign-in: {"code", "redirect"} or {"error"}
  say <user> <text>   a chat message arrives at the relay: {}
  log                 {"inbox": [[t, done, query], ...], "posts": [...], "titles": [...]}
Ends when stdin closes."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "lib"))

from fake_relay import FakeRelay, make_authority, make_leaf  # noqa: E402
from kick_fake import KickFake  # noqa: E402


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    with tempfile.TemporaryDirectory() as folder:
        ca = make_authority(folder)
        cert, key = make_leaf(folder)
        kick = KickFake(cert, key)
        relay = FakeRelay(cert, key)
        relay.kick = kick
        say({"relay": relay.base(), "kick": kick.base(), "ca": ca, "client_id": kick.client_id})
        for line in sys.stdin:
            word, _, rest = line.rstrip("\n").partition(" ")
            if word == "authorize":
                code, redirect = kick.authorize(rest)
                say({"code": code, "redirect": redirect} if code else {"error": redirect})
            elif word == "say":
                user, _, text = rest.partition(" ")
                kick.say(user, text)
                say({})
            elif word == "log":
                inbox = [[e["t"], e.get("done"), e["raw_query"]] for e in relay.requests("GET", "/api/kick/inbox")]
                with kick.lock:
                    say({"inbox": inbox, "posts": list(kick.posts), "titles": list(kick.titles)})
            else:
                say({"error": "unknown command " + word})
        relay.stop()
        kick.stop()


if __name__ == "__main__":
    main()
