#!/usr/bin/python3
"""The program runs headless: it starts, serves the overlay, takes a manual entry through the
control API, shows it to an overlay client, writes the set's files, picks the set up again
after a restart and exits cleanly on SIGTERM. At start it prints, once, the two links, where
app.log is and which input it listens to; the control key is in the phone link only."""
import asyncio
import json
import os
import sys

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, free_port  # noqa: E402


async def entry_reaches_the_overlay(app):
    async with websockets.connect("ws://127.0.0.1:%d/ws" % app.port, open_timeout=5) as overlay:
        status, body = await asyncio.to_thread(
            app.post, "/api/manual", {"artist": "Moodymann", "title": "Shades Of Jae", "display": True})
        check(status == 200 and json.loads(body) == {"ok": True}, "manual entry answered %d %r" % (status, body))
        while True:
            message = json.loads(await asyncio.wait_for(overlay.recv(), 5))
            if message.get("type") == "show":
                return message


def start_lines(app, home):
    """The two lines after the links: the log file and the input."""
    log_line = app.proc.stdout.readline().rstrip("\n")
    check(log_line == "Log: " + os.path.join(home.support, "app.log"), "log line %r" % log_line)
    return app.proc.stdout.readline().rstrip("\n")


def rest_of_output(app):
    """What the program printed after the start lines, read once it has exited."""
    rest = app.proc.stdout.read()
    check(app.key not in rest, "the control key was printed again: %r" % rest)
    check(app.key not in app.proc.stderr.read(), "the control key was printed to stderr")
    return rest


def main():
    binary = sys.argv[1]
    home = Home({"port": free_port(), "deviceUID": ""})

    app = Groovra(binary, home)
    server = json.loads(home.read("server.json"))
    check(server == {"port": app.port}, "server.json holds %r" % server)
    check(home.read("server.json") == '{"port": %d}\n' % app.port, "server.json text")
    input_line = start_lines(app, home)
    check(input_line == "Input: none chosen", "input line %r" % input_line)
    first = home.read("app.log").splitlines()[0]
    check(first.endswith("  Groovra 1.0.0 starting"), "first log line is %r" % first)

    status, page = app.get("/overlay")
    check(status == 200 and b"<html" in page, "overlay page answered %d" % status)
    status, _ = app.get("/")
    check(status == 401, "control page without the key answered %d" % status)
    status, _ = app.get("/", key=app.key)
    check(status == 200, "control page with the key answered %d" % status)

    show = asyncio.run(entry_reaches_the_overlay(app))
    check(show["artist"] == "Moodymann" and show["title"] == "Shades Of Jae", "show message %r" % show)
    check(show["seconds"] == 30, "show message seconds %r" % show)

    folders = home.set_folders()
    check(len(folders) == 1, "set folders %r" % folders)
    names = sorted(os.listdir(folders[0]))
    check(names == ["tracklist.csv", "tracklist.json", "tracklist.txt", "youtube_chapters.txt"], "set files %r" % names)
    with open(os.path.join(folders[0], "tracklist.json")) as f:
        logged = json.load(f)
    check([t["title"] for t in logged["tracks"]] == ["Shades Of Jae"], "logged %r" % logged["tracks"])
    check("ended" not in logged, "the set is still open")

    took = app.stop()
    log = home.read("app.log")
    check(app.key not in log, "the control key reached app.log")
    rest_of_output(app)

    # An input that is chosen but not there is named as such.
    with open(os.path.join(home.support, "settings.json")) as f:
        settings = json.load(f)
    settings.update({"deviceUID": "no-such-input", "deviceName": "Gone Mixer"})
    with open(os.path.join(home.support, "settings.json"), "w") as f:
        json.dump(settings, f)
    again = Groovra(binary, home)
    input_line = start_lines(again, home)
    check(input_line == "Input: Gone Mixer (chosen, not open)", "input line %r" % input_line)
    status, body = again.get("/api/state", key=again.key)
    state = json.loads(body)
    check(status == 200 and state["set_active"], "the set was not picked up: %r" % state.get("set_active"))
    check([t["title"] for t in state["tracks"]] == ["Shades Of Jae"], "resumed tracks %r" % state["tracks"])
    check("Picked up the open set" in home.read("app.log"), "no pick-up line in app.log")
    took = max(took, again.stop())
    check(again.key not in home.read("app.log"), "the control key reached app.log")
    rest_of_output(again)
    home.remove()
    print("ok: exited %.2f s after SIGTERM" % took)


main()
