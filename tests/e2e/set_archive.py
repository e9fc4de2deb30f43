#!/usr/bin/python3
"""The set archive on a relay: the HTTPS fake relay of the live page test (a certificate from a
test authority made here by openssl), and the built program over a sets folder of three sets, a
contacts file and a dot folder, in a network namespace of the test's own.

The saved sets are listed newest first; publishing answers the relay's address and keeps the
record in the set's tracklist.json; republishing under a new show name replaces the old page;
a second set at the same address is refused; an address from the relay that is not https is
replaced by the built one; the QR code holds the stored address; unpublishing drops the record.
Last, headless Chromium publishes a set from the control page's saved-sets section and takes a
screenshot of it.

Run by ctest as: set_archive.py <groovra binary> <build dir>   (needs root for the namespace)
"""
import asyncio
import calendar
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "web"))
from groovra_run import Groovra, Home, check, free_port  # noqa: E402
from fake_relay import FakeRelay, endpoints_file, enter_network_namespace, make_authority, make_leaf  # noqa: E402

SETS = ["2024-05-01_2000", "2024-05-02_2000", "2024-05-03_2130"]


def write_set(root, name, started, count):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    tracks = [{"artist": "Artist %d" % i, "title": "Title %d" % i, "offset": 300.0 * i, "clock": "", "flagged": False}
              for i in range(count)]
    with open(os.path.join(folder, "tracklist.json"), "w") as f:
        json.dump({"started": started, "ended": started, "reviewed": True, "tracks": tracks}, f, indent=2)


def when(started):
    """The program's "d MMM yyyy, HH:mm" in local time for a set file's start."""
    t = time.localtime(calendar.timegm(time.strptime(started[:19], "%Y-%m-%dT%H:%M:%S")))
    return "%d %s %d, %02d:%02d" % (t.tm_mday, time.strftime("%b", t), t.tm_year, t.tm_hour, t.tm_min)


def jq(expr, path):
    return subprocess.run(["jq", "-r", expr, path], capture_output=True, text=True, check=True).stdout.strip()


def scan(png):
    return subprocess.run(["zbarimg", "--raw", "-q", "-"], input=png, capture_output=True).stdout.decode().strip()


async def publish_in_browser(app, shot):
    from browser import Browser
    browser = await Browser().start()
    try:
        page = await browser.new_page(412, 1400, mobile=True)
        await page.goto(app.url("/?k=" + app.key))
        row = '#sets li[data-set="2024-05-02_2000"]'
        try:
            await page.wait("!!document.querySelector(%s)" % json.dumps(row), 10, "the saved sets")
        except Exception:
            hint = await page.eval("(document.getElementById('setsHint') || {}).textContent")
            raise SystemExit("FAIL: no saved sets on the page (hint %r, errors %r, console %r)"
                             % (hint, page.errors, page.console))
        await page.click(row + " .set-actions button")
        await page.wait("!!document.querySelector(%s)" % json.dumps(row + " form"), 5, "the publish form")
        show = await page.eval("document.querySelector(%s).value" % json.dumps(row + " input[name=show]"))
        check(show == "Night Shift", "the form's show is %r" % show)
        await page.type_into(row + " input[name=episode]", "13")
        await page.type_into(row + " input[name=title]", "Closing set")
        await page.click(row + " button[type=submit]")
        await page.wait("(document.querySelector(%s) || {}).textContent === 'Published.'" % json.dumps(row + " .set-msg"),
                        10, "the published message")
        await page.wait("(() => { const i = document.querySelector(%s); return i && i.complete && i.naturalWidth > 0; })()"
                        % json.dumps(row + " img.set-qr"), 10, "the set's QR code")
        await page.eval("document.getElementById('setsCard').scrollIntoView()")
        await page.screenshot(shot)
        errors = getattr(page, "errors", [])
        check(not errors, "script errors on the page: %r" % errors)
    finally:
        await browser.close()


def main():
    enter_network_namespace()
    binary, build = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="groovra-archive-")
    relay = app = None
    home = Home({"port": free_port(), "deviceUID": "", "look": {"line1": "Night Shift"},
                 "live": {"handle": "night-owl", "relayURL": "https://relay.test/"}})
    try:
        starts = {SETS[0]: "2024-05-01T20:00:00.000Z", SETS[1]: "2024-05-02T20:00:00.000Z",
                  SETS[2]: "2024-05-03T21:30:00.000Z"}
        for name in SETS:
            write_set(home.sets, name, starts[name], 12)
        write_set(home.sets, ".trash", "2024-05-09T20:00:00.000Z", 3)
        with open(os.path.join(home.sets, "Contacts night-owl 2024-05-04_1200.csv"), "w") as f:
            f.write("signed_up,email,phone,show,set_started,consent\r\n")

        ca = make_authority(work)
        relay = FakeRelay(*make_leaf(work))
        env = {"GROOVRA_TEST_ENDPOINTS": endpoints_file(work, relay.base()), "GROOVRA_TEST_CA_FILE": ca}
        app = Groovra(binary, home, env)

        status, body = app.get("/api/sets", key=app.key)
        listing = json.loads(body)
        check(status == 200 and listing["ready"] is True and listing["show"] == "Night Shift", "sets %r" % listing)
        check([s["id"] for s in listing["sets"]] == SETS[::-1], "listed %r" % [s["id"] for s in listing["sets"]])
        check(listing["sets"][0]["when"] == when(starts[SETS[2]]), "when %r" % listing["sets"][0]["when"])
        status, _ = app.get("/api/sets/qr?id=../x", key=app.key)
        check(status == 404, "/api/sets/qr?id=../x answered %d" % status)

        first = SETS[2]
        status, body = app.post("/api/sets/publish", {"id": first, "show": "Night Shift", "episode": "12"})
        out = json.loads(body)
        check(status == 200 and out == {"ok": True, "url": "https://relay.test/archive/night-owl/night-shift-12",
                                        "message": "Published."}, "publish answered %d %r" % (status, out))
        stored = os.path.join(home.sets, first, "tracklist.json")
        check(jq(".archive.slug", stored) == "night-shift-12", "stored slug %r" % jq(".archive.slug", stored))

        status, body = app.post("/api/sets/publish", {"id": first, "show": "Late Shift", "episode": "12"})
        check(status == 200, "republish answered %d %r" % (status, body))
        tail = [(e["method"], e["path"], e["raw_query"]) for e in relay.log[-2:]]
        check(tail == [("POST", "/api/archive", ""), ("DELETE", "/api/archive", "handle=night-owl&set=night-shift-12")],
              "the relay saw %r" % tail)

        status, body = app.post("/api/sets/publish", {"id": SETS[0], "show": "Late Shift", "episode": "12"})
        expected = ("The set from %s is already published at that address. Change the show name or episode number."
                    % when(starts[first]))
        check(status == 400 and json.loads(body)["message"] == expected, "duplicate answered %d %r" % (status, body))

        relay.archive_url = "javascript:alert(1)"
        status, body = app.post("/api/sets/publish", {"id": SETS[0], "show": "Dawn", "episode": "1"})
        built = "https://relay.test/live/night-owl/dawn-1"
        check(status == 200 and json.loads(body)["url"] == built, "publish answered %d %r" % (status, body))
        kept = os.path.join(home.sets, SETS[0], "tracklist.json")
        check(jq(".archive.url", kept) == built, "stored url %r" % jq(".archive.url", kept))
        relay.archive_url = None
        png = subprocess.run(["curl", "-sf", "-H", "x-groovra-key: " + app.key,
                              app.url("/api/sets/qr?id=" + SETS[0])], capture_output=True, check=True).stdout
        check(scan(png) == built, "the set's QR code reads %r" % scan(png))

        status, body = app.post("/api/sets/unpublish", {"id": SETS[0]})
        check(status == 200 and json.loads(body)["message"] == "Removed from the archive.", "unpublish %r" % body)
        check(jq('has("archive")', kept) == "false", "the record is still there")

        shot = os.path.join(build, "set_archive_control.png")
        asyncio.run(publish_in_browser(app, shot))
        check(jq(".archive.slug", os.path.join(home.sets, SETS[1], "tracklist.json")) == "night-shift-13",
              "the page's publication was not kept")
        print("set_archive: screenshot %s" % shot)
    except SystemExit:
        try:
            sys.stderr.write("app.log:\n" + home.read("app.log")[-3000:])
        except OSError:
            pass
        raise
    finally:
        if app:
            app.stop()
        if relay:
            relay.stop()
        home.remove()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
