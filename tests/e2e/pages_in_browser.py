#!/usr/bin/python3
"""The overlay and the control page in headless Chromium against the real program.

The overlay (1920x1080) shows a manual entry made through the control API, the DJ logo from
the support folder and the QR code; a settings change of colour and corners, and the QR
command of the API, reach it as "config" messages without a reload. The control page at phone
size lists the set, its pause button changes detection, and its DJ switch changes the playing
DJ. Screenshots of both pages go to tests/e2e/out/.

Run by ctest as: pages_in_browser.py <groovra binary> <build dir>
"""
import asyncio
import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "web"))
from groovra_run import Groovra, Home, check, free_port  # noqa: E402
from browser import Browser, PageError  # noqa: E402
from shoot import BACKDROP  # noqa: E402

OUT = os.path.join(HERE, "out")
# No transition or finite animation running: what a picture taken now shows is what stays.
SETTLED = ("document.getAnimations().every(a => a.playState !== 'running'"
           " || a.effect.getComputedTiming().iterations === Infinity)")
RUN = time.strftime("%H%M%S")
ARTIST = "Ines Calder"
TITLE = "Night Bus to Nowhere (Dub) " + RUN
LOGO = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 48" onload="window.__logoRan=1">'
        '<rect width="120" height="48" rx="8" fill="#E8B04B"/>'
        '<text x="60" y="32" font-size="22" text-anchor="middle" font-family="sans-serif" fill="#141414">GV</text>'
        '<script>window.__logoRan=1</script></svg>')


def release(app):
    # A release with a cover skips the cover lookup; the address stays on this machine.
    return {"id": 4242, "artist": ARTIST, "title": "Late Lines", "label": "Test Label", "year": "2024",
            "country": "", "catno": "TL-1", "format": "", "thumb": "", "cover": app.url("/no-cover.png"), "url": ""}


def state(app):
    status, body = app.get("/api/state", key=app.key)
    check(status == 200, "GET /api/state answered %d" % status)
    return json.loads(body)


async def overlay_checks(browser, app, settings_import):
    page = await browser.new_page(1920, 1080, "dark", transparent=True)
    await page.goto(app.url("/overlay"))
    await page.wait("window.groovraOverlay && window.groovraOverlay.connected && !!window.groovraOverlay.config",
                    10, "the overlay to connect and load its configuration")
    await page.eval("window.__sameDocument = true")

    # The DJ 1 logo as an image: it loads, and nothing in it runs.
    await page.wait("document.querySelector('#logo .dj1').naturalWidth > 0", 8, "the DJ 1 logo to load")
    check(not await page.eval("!!window.__logoRan"), "the logo's script ran in the overlay")

    status, body = app.post("/api/manual", {"artist": ARTIST, "title": TITLE, "release": release(app)})
    check(status == 200 and json.loads(body) == {"ok": True}, "manual entry answered %d %r" % (status, body))
    await page.wait("document.querySelector('#track').classList.contains('on')", 8, "the track card")
    shown = await page.eval("({a: document.querySelector('#track .artist').textContent,"
                            " t: document.querySelector('#track .title').textContent,"
                            " by: document.querySelector('#track .by').textContent})")
    check(shown["a"] == ARTIST and shown["t"] == TITLE, "the overlay shows %r" % shown)
    check(shown["by"] == "Played by Dana", "the DJ line reads %r" % shown["by"])

    # Colour and corners changed in the settings while the page is open.
    with open(settings_import, "w") as f:
        json.dump({"look": {"color": "#FFD166", "trackCorner": "br", "logoCorner": "tl", "line1": "NIGHT SHIFT"}}, f)
    os.kill(app.proc.pid, signal.SIGUSR1)
    await page.wait("getComputedStyle(document.querySelector('#stage')).color === 'rgb(255, 209, 102)'", 8,
                    "the new colour")
    got = await page.eval("""(() => {
        const tr = document.querySelector('#track'), lc = document.querySelector('#logoCorner');
        return {same: window.__sameDocument === true, trackLeft: tr.style.left, trackRight: tr.style.right,
                logoLeft: lc.style.left, line1: document.querySelector('#logo .l1').textContent,
                artist: document.querySelector('#track .artist').textContent}; })()""")
    check(got["same"], "the overlay reloaded")
    check(got["trackLeft"] == "auto" and got["trackRight"] not in ("", "auto"), "track corner: %r" % got)
    check(got["logoLeft"] not in ("", "auto"), "logo corner: %r" % got)
    check(got["line1"] == "NIGHT SHIFT" and got["artist"] == ARTIST, "after the change: %r" % got)

    # The QR code goes and comes back through the control API.
    await page.wait("!document.querySelector('#qr').hidden", 5, "the QR code")
    status, _ = app.get("/api/do/qr_hide", key=app.key)
    check(status == 200, "qr_hide answered %d" % status)
    await page.wait("document.querySelector('#qr').hidden", 5, "the QR code to hide")
    status, _ = app.get("/api/do/qr_show", key=app.key)
    check(status == 200, "qr_show answered %d" % status)
    await page.wait("!document.querySelector('#qr').hidden && document.querySelector('#qr img').naturalWidth > 0",
                    5, "the QR code to come back")
    check(await page.eval("window.__sameDocument === true"), "the overlay reloaded")

    await page.eval(BACKDROP)
    await page.wait(SETTLED, 5, "the overlay's transitions to end")
    shot = await page.screenshot(os.path.join(OUT, "overlay-1920x1080.png"))
    check(not page.errors, "overlay script errors: %s" % page.errors)
    await page.close()
    return shot


async def control_checks(browser, app):
    page = await browser.new_page(390, 844, "dark", mobile=True, scale=2)
    await page.goto(app.url("/?k=" + app.key))
    await page.wait("document.body.dataset.link === 'up' && !!document.querySelector('#setPill').textContent", 10,
                    "the control page to get the state")

    await page.wait("[...document.querySelectorAll('#tracks li')].some(li => li.textContent.includes(%s))"
                    % json.dumps(TITLE), 8, "the set's track in the list")
    rows = await page.eval("document.querySelectorAll('#tracks li').length")
    check(rows == len(state(app)["tracks"]), "the list shows %d rows" % rows)

    before = state(app)["listening"]
    check(before is True, "detection was paused before the test")
    await page.click("#btnPause")
    end = time.monotonic() + 5
    while state(app)["listening"] and time.monotonic() < end:
        await asyncio.sleep(0.1)
    check(not state(app)["listening"], "the pause button did not pause detection")
    await page.wait("document.querySelector('#btnPause').textContent === 'Resume detection'", 5,
                    "the button to offer resuming")

    await page.wait("!document.querySelector('#b2b').hidden", 5, "the DJ switch")
    await page.click('#b2b button[data-dj="2"]')
    await page.wait("document.querySelector('#b2b button[data-dj=\"2\"]').classList.contains('on')", 5,
                    "DJ 2 to be on")
    check(state(app)["b2b"] == {"dj1": "Dana", "dj2": "Oko", "active": 2}, "b2b state %r" % state(app)["b2b"])

    # From the top, so the sticky header is drawn where it belongs in the full-page shot.
    await page.eval("window.scrollTo({top: 0, behavior: 'instant'})")
    # (The on-screen bar's width moves every tick: the control page never has all transitions over.)
    await page.wait("window.scrollY === 0", 5, "the page at the top")
    shot = await page.screenshot(os.path.join(OUT, "control-phone.png"), full_page=True)

    await page.click("#btnPause")
    await page.wait("document.querySelector('#btnPause').textContent === 'Pause detection'", 5, "detection back on")
    check(state(app)["listening"], "the second press did not resume detection")
    check(not page.errors, "control page script errors: %s" % page.errors)
    await page.close()
    return shot


async def run(app, settings_import):
    browser = await Browser().start()
    try:
        shots = [await overlay_checks(browser, app, settings_import)]
        shots.append(await control_checks(browser, app))
    finally:
        await browser.close()
    return shots


def main():
    binary = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    home = Home({
        "port": free_port(), "deviceUID": "",
        "look": {"logoFile": "logo.svg", "logoLayout": "beside", "line1": "LATE LINES", "line2": "WITH DANA & OKO"},
        "b2b": {"enabled": True, "dj1": "Dana", "dj2": "Oko", "logo2File": "", "showPlayedBy": True},
        # The live page is only drawn as its QR code here; nothing is sent to the relay.
        "live": {"enabled": True, "handle": "lateline", "relayURL": "https://relay.example", "qrOn": True,
                 "qrSize": 5, "qrGap": 0.8},
    })
    with open(os.path.join(home.support, "logo.svg"), "w") as f:
        f.write(LOGO)
    settings_import = os.path.join(home.dir, "import.json")
    app = Groovra(binary, home, {"GROOVRA_TEST_SETTINGS_IMPORT": settings_import})
    try:
        server = json.loads(home.read("server.json"))
        check(server == {"port": app.port}, "server.json holds %r, the overlay link port %d" % (server, app.port))
        shots = asyncio.run(asyncio.wait_for(run(app, settings_import), 240))
    except PageError as e:
        app.proc.kill()
        raise SystemExit("FAIL: %s" % e)
    except BaseException:
        app.proc.kill()
        raise
    app.stop()
    home.remove()
    for s in shots:
        print("screenshot:", s)
    print("ok: overlay and control page against the real program")


main()
