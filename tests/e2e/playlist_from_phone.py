#!/usr/bin/python3
"""A TIDAL playlist made from the phone page, in headless Chromium on the built program and the
TIDAL fake: sign in through the fake, log a set of five tracks, press TIDAL on the page, see every
row with its status, change the pick of the possible row, make the playlist; the fake must hold
exactly the picked ids in row order and the page must show the fake's link. Then the fake hangs
up right after it took a second playlist's tracks: that batch must have gone out once, each
track be in the playlist once, and the page say that the playlist exists, with its link. Then,
with the fake stopped, the same button must say that TIDAL could not be reached, with no rows.

The program runs on port 8788 (the port the sign-in redirects are registered for) in a network
namespace of this test's own. With GROOVRA_SHOTS set to a folder, the page is saved there as
phone-sized screenshots of the report, the result, the dropped batch and the refusal.

Run by ctest as: playlist_from_phone.py <groovra binary> <build dir>   (needs root for the namespace)
"""
import asyncio
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "web"))
from groovra_run import Groovra, Home, check, wait_for  # noqa: E402
from fake_relay import enter_network_namespace  # noqa: E402
from tidal_fake import CLIENT_ID, TidalFake  # noqa: E402
from browser import Browser  # noqa: E402

PORT = 8788
# In set order: three the catalogue has under these names, one it has only under another
# title by the same artist, one it does not know.
SET = [("Kraftwerk", "Autobahn"), ("Larry Heard", "Can You Feel It"), ("Inner City", "Big Fun (Extended Mix)"),
       ("Kraftwerk", "Computer World"), ("Nobody Known", "Zzyzx Qwv")]
STATUSES = ["matched", "matched", "matched", "possible", "missing"]
UNREACHABLE = "Couldn't reach TIDAL. Check the internet connection and try again."
ROWS = ("[...document.querySelectorAll('#plRows .pl-row')].map((li) => ({status: li.dataset.status,"
        " text: li.querySelector('.what').textContent,"
        " options: [...li.querySelectorAll('label.pl-cand')].map((l) => [l.querySelector('input').value, l.textContent]),"
        " picked: (li.querySelector('input:checked') || {value: null}).value}))")


def sign_in(app, fake, opened):
    status, body = app.post("/api/action", {"action": "tidal_connect"})
    check(status == 200, "tidal_connect answered %d %r" % (status, body))

    def address():
        try:
            with open(opened, encoding="utf-8") as f:
                return f.read().splitlines()
        except OSError:
            return []
    url = wait_for(address, 5, "the TIDAL sign-in address")[0]
    check(url.startswith(fake.base() + "/authorize?"), "TIDAL opened %r" % url)
    page = subprocess.run(["curl", "-sL", "--max-time", "20", url], capture_output=True, text=True).stdout
    check("Groovra is connected to TIDAL." in page, "the callback page said %r" % page)


async def shot(page, name):
    folder = os.environ.get("GROOVRA_SHOTS")
    if not folder:
        return
    await page.eval("document.querySelector('#playlistCard').scrollIntoView({block: 'start'})")
    await asyncio.sleep(0.4)
    await page.screenshot(os.path.join(folder, name))


async def press(page, kind):
    await page.click('#playlistButtons button[data-playlist="%s"]' % kind)
    await page.wait("!document.querySelector('#playlistButtons button').disabled", 30, "the report to come back")


async def drive(app, fake):
    b = await Browser().start()
    try:
        page = await b.new_page(390, 844, "light", mobile=True)
        await page.goto(app.url("/?k=" + app.key))
        await page.wait("document.body.dataset.link === 'up' && !!document.querySelector('#playlistButtons button')",
                        15, "the page to get the state")

        await press(page, "tidal")
        rows = await page.eval(ROWS)
        check([r["status"] for r in rows] == STATUSES, "statuses %r" % rows)
        check([r["text"] for r in rows] == ["%s \u2013 %s" % t for t in SET], "rows %r" % [r["text"] for r in rows])
        possible = rows[3]
        check(possible["picked"] == "0" and "Computer Love" in possible["options"][0][1], "possible row %r" % possible)
        other = [value for value, text in possible["options"] if "Trans-Europe Express" in text]
        check(other, "the possible row offers %r" % possible["options"])
        await page.click('#plRows li[data-row="3"] input[value="%s"]' % other[0])
        await shot(page, "e2e_report.png")

        label = await page.eval("document.querySelector('#plMake').textContent")
        check(label == "Make the playlist (4 tracks)", label)
        await page.click("#plMake")
        link = await page.wait("(document.querySelector('#plLink:not([hidden])') || {}).href", 30, "the playlist link")
        made = fake.dump()["playlists"]
        check(len(made) == 1, "the fake holds playlists %r" % made)
        pid, playlist = next(iter(made.items()))
        check(playlist["items"] == ["1001", "1004", "1008", "1003"], "the playlist holds %r" % playlist["items"])
        check(link == "%s/playlist/%s?shared=1" % (fake.base(), pid), "the page links %r" % link)
        done = await page.eval("document.querySelector('#plMessage').textContent")
        check(done.startswith('Done. "') and done.endswith("is in your TIDAL library with 4 tracks."), done)
        await shot(page, "e2e_result.png")

        # The Wi-Fi drops just after TIDAL took the tracks: the batch went out once, each track
        # is in the playlist once, and the page says the playlist exists and links to it.
        with fake.lock:
            fake.drop_items = 1
        await press(page, "tidal")
        label = await page.eval("document.querySelector('#plMake').textContent")
        check(label == "Make the playlist (4 tracks)", label)
        await page.click("#plMake")
        # The report hid the last result; the answer to this make shows it again.
        link = await page.wait("!document.querySelector('#plResult').hidden"
                               " && (document.querySelector('#plLink:not([hidden])') || {}).href", 30, "the link after the drop")
        made = fake.dump()["playlists"]
        check(len(made) == 2, "the fake holds playlists %r" % made)
        pid = "pl-2"
        batches = fake.requests("POST", "/v2/playlists/%s/relationships/items" % pid)
        check(len(batches) == 1, "%d item batches went out after the drop" % len(batches))
        check(made[pid]["items"] == ["1001", "1004", "1008", "1002"], "the playlist holds %r" % made[pid]["items"])
        check(link == "%s/playlist/%s?shared=1" % (fake.base(), pid), "the page links %r" % link)
        said = await page.eval("({m: document.querySelector('#plMessage').textContent,"
                               " report: !document.querySelector('#plReport').hidden})")
        check(said["m"].startswith('"') and "is in your TIDAL library, but TIDAL confirmed only 0 of 4 tracks: no connection."
              in said["m"] and "second one" in said["m"] and not said["report"], "after the drop the page shows %r" % said)
        await shot(page, "e2e_dropped.png")

        fake.stop()
        await press(page, "tidal")
        seen = await page.eval("({m: document.querySelector('#plMessage').textContent,"
                               " rows: document.querySelectorAll('#plRows li').length,"
                               " report: !document.querySelector('#plReport').hidden})")
        check(seen == {"m": UNREACHABLE, "rows": 0, "report": False}, "with TIDAL gone the page shows %r" % seen)
        await shot(page, "e2e_unreachable.png")
        check(not page.errors, "script errors: %s" % page.errors)
    finally:
        await b.close()


def main():
    enter_network_namespace()
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="groovra-playlist-")
    fake = TidalFake()
    opened = os.path.join(work, "opened.txt")
    endpoints = os.path.join(work, "endpoints.json")
    with open(endpoints, "w") as f:
        f.write('{%s}' % ", ".join('"%s": "%s"' % (n, fake.base())
                                   for n in ("tidal-login", "tidal-auth", "tidal-api", "tidal-site")))
    home = Home({"port": PORT, "deviceUID": "", "source": "shazam"})
    app = Groovra(binary, home, {"GROOVRA_TEST_ENDPOINTS": endpoints, "GROOVRA_TEST_OPEN_LOG": opened,
                                 "GROOVRA_TEST_CLIENT_IDS": '{"tidal": "%s"}' % CLIENT_ID})
    try:
        check(app.port == PORT, "the program is on port %d, not %d" % (app.port, PORT))
        sign_in(app, fake, opened)
        for artist, title in SET:
            status, body = app.post("/api/manual", {"artist": artist, "title": title})
            check(status == 200, "manual entry answered %d %r" % (status, body))
        asyncio.run(drive(app, fake))
        app.stop(within=5)
    except BaseException:
        if app.proc.poll() is None:
            app.proc.kill()
        print(home.read("app.log"), file=sys.stderr)
        raise
    finally:
        fake.stop()
        home.remove()
    print("ok: a TIDAL playlist from the phone page, and TIDAL unreachable said so")


main()
