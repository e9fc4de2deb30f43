#!/usr/bin/python3
"""Every export kind through the control API on the real program, over an open 300-track set
that the program picks up at start.

The files are read back as other programs would: python's csv reader takes the playlist import
file, the M3U and the Mixcloud sections are parsed, a chunk reader lists the crate written into
the Subcrates folder of a synthetic Serato library under GROOVRA_HOME, and the PNG headers of
the four cards give their sizes. With exports switched off every kind refuses and the set's
tracklist.json is not rewritten. Headless Chromium runs an export from the control page's
export section; the screenshot goes to tests/e2e/out/.

Run by ctest as: exports.py <groovra binary> <build dir>
"""
import asyncio
import csv
import datetime
import io
import json
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "web"))
from groovra_run import Groovra, Home, check, free_port  # noqa: E402
from browser import Browser, PageError  # noqa: E402

OUT = os.path.join(HERE, "out")
TRACKS = 300
SHOW = "Late Lines"


def chunk(tag, payload):
    return tag.encode() + struct.pack(">I", len(payload)) + payload


def utf16(text):
    return text.encode("utf-16-be")


def chunks(data):
    out, pos = [], 0
    while len(data) - pos >= 8:
        tag, length = data[pos:pos + 4].decode(), struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if length > len(data) - pos - 8:
            break
        out.append((tag, data[pos + 8:pos + 8 + length]))
        pos += 8 + length
    return out


def fixture_tracks():
    """Track 0 is flagged; every tenth is played from a file; every seventh is in the Serato
    library; one title holds a quote and a comma."""
    tracks = []
    for i in range(TRACKS):
        t = {"artist": "Artist %03d" % i, "title": "Title %03d" % i, "offset": 30.0 + i * 45.5,
             "label": "label %d" % (i % 5) if i % 3 else "", "album": "", "isrc": "", "flagged": i == 0,
             "file_path": "/music/file %03d.flac" % i if i % 10 == 5 else "", "source": "shazam"}
        if i == 2:
            t["title"] = 'Say "Hi", Now'
        tracks.append(t)
    return tracks


def write_set(home, started):
    name = started.astimezone().strftime("%Y-%m-%d_%H%M")
    folder = os.path.join(home.sets, name)
    os.makedirs(folder)
    doc = {"started": started.strftime("%Y-%m-%dT%H:%M:%S.000Z"), "reviewed": False, "tracks": fixture_tracks()}
    with open(os.path.join(folder, "tracklist.json"), "w") as f:
        json.dump(doc, f)
    return folder


def write_library(home):
    library = os.path.join(home.dir, "Music", "_Serato_")
    os.makedirs(library)
    db = chunk("vrsn", utf16("2.0/Serato Scratch LIVE Database"))
    for i in range(0, TRACKS, 7):
        # Serato's letter case and a version tail: only a loose match finds them.
        db += chunk("otrk", chunk("pfil", utf16("Users/dj/Music/lib %03d.mp3" % i))
                    + chunk("tsng", utf16("TITLE %03d (Original Mix)" % i)) + chunk("tart", utf16("artist %03d" % i)))
    with open(os.path.join(library, "database V2"), "wb") as f:
        f.write(db)
    return library


def png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is no PNG" % path)
    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
    return width, height, depth, colour


def export(app, kind):
    status, body = app.post("/api/action", {"action": "export", "kind": kind})
    check(status == 200, "export %s answered %d" % (kind, status))
    result = json.loads(body)
    check(sorted(result) == sorted(["ok", "done", "files", "copy", "steps", "missing", "link"]),
          "export %s keys %r" % (kind, sorted(result)))
    return result


def check_files(app, folder, library):
    placed_by_file = [i for i in range(1, TRACKS) if i % 10 == 5]
    exported = TRACKS - 1

    r = export(app, "youtube")
    check(r["ok"] and r["files"] == [os.path.join(folder, "youtube_chapters.txt")], "youtube %r" % r)
    check(r["copy"] == open(r["files"][0], encoding="utf-8").read(), "the chapters copied are the file's")

    r = export(app, "csv")
    check(r["ok"] and r["done"] == "tracklist.csv is in the set folder.", "csv %r" % r)

    r = export(app, "1001tracklists")
    lines = r["copy"].split("\n")
    check(r["ok"] and lines[0] == "[0:01:15] Artist 001 - Title 001 [LABEL 1]", "1001tracklists first line %r" % lines[0])
    check(len(lines) == exported + 1 and lines[-1] == "", "1001tracklists has %d lines" % len(lines))
    check(lines[-2].startswith("[3:47:14] Artist 299"), "hours form in the long set: %r" % lines[-2])

    r = export(app, "mixcloud")
    check(r["ok"] and [os.path.basename(f) for f in r["files"]] == ["mixcloud_tracklist.txt", "mixcloud_sections.json"],
          "mixcloud %r" % r)
    sections = json.load(open(r["files"][1], encoding="utf-8"))
    check(len(sections) == exported and sections[0] == {"artist": "Artist 001", "song": "Title 001", "start_time": 76},
          "mixcloud sections start %r" % sections[:1])
    check(all(isinstance(s["start_time"], int) for s in sections), "start times are whole numbers")

    r = export(app, "spotify")
    check(r["ok"] and len(r["steps"]) == 4 and "Spotify" in r["steps"][2], "spotify %r" % r)
    raw = open(r["files"][0], "rb").read()
    check(raw.count(b"\r\n") == exported + 1 and b"\n" not in raw.replace(b"\r\n", b""), "playlist_import.csv line ends")
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
    check(rows[0] == ["Track name", "Artist name", "Album", "Playlist name", "Type", "ISRC"], "csv header %r" % rows[0])
    check(len(rows) == exported + 1, "csv rows %d" % len(rows))
    check(rows[2][0] == 'Say "Hi", Now' and rows[2][4] == "Playlist", "csv quoting %r" % rows[2])
    name = rows[1][3]
    check(name.startswith(SHOW + ", ") and len(name) == len(SHOW) + 12, "playlist name %r" % name)

    r = export(app, "m3u")
    text = open(r["files"][0], encoding="utf-8").read()
    lines = text.split("\n")
    check(lines[0] == "#EXTM3U" and lines[1] == "#PLAYLIST:" + name, "m3u head %r" % lines[:2])
    extinf = [i for i, line in enumerate(lines) if line.startswith("#EXTINF:-1,")]
    check(len(extinf) == len(placed_by_file) and lines[extinf[0] + 1] == "/music/file 005.flac", "m3u entries")
    check(r["done"] == "playlist.m3u is in the set folder, with the %d of %d tracks that were played from files."
          % (len(placed_by_file), exported), "m3u done %r" % r["done"])

    r = export(app, "serato")
    crate = os.path.join(library, "Subcrates", "Groovra %s.crate" % name.split(", ")[-1])
    check(r["ok"] and r["files"] == [crate], "serato %r" % {k: r[k] for k in ("ok", "done", "files")})
    with open(crate, "rb") as f:
        top = chunks(f.read())
    check(top[0][0] == "vrsn" and top[0][1].decode("utf-16-be") == "1.0/Serato ScratchLive Crate", "crate version")
    paths = [inner[1].decode("utf-16-be") for tag, payload in top[1:] if tag == "otrk"
             for inner in chunks(payload) if inner[0] == "ptrk"]
    from_library = [i for i in range(1, TRACKS) if i % 7 == 0 and i % 10 != 5]
    check(len(paths) == len(placed_by_file) + len(from_library), "crate lists %d paths" % len(paths))
    check(paths[0] == "music/file 005.flac" and paths[1] == "Users/dj/Music/lib 007.mp3", "crate paths %r" % paths[:2])
    check(len(r["missing"]) == exported - len(paths) and r["missing"][0] == "Artist 001 / Title 001", "crate missing")

    r = export(app, "card")
    check(r["ok"] and r["done"] == "Four tracklist cards are in the set folder.", "card %r" % r)
    sizes = {os.path.basename(f): png_header(f) for f in r["files"]}
    check(list(sizes) == ["tracklist_card_square_light.png", "tracklist_card_story_light.png",
                          "tracklist_card_square_dark.png", "tracklist_card_story_dark.png"], "card files %r" % list(sizes))
    for f, (w, h, depth, colour) in sizes.items():
        check((w, h) == ((1080, 1080) if "square" in f else (1080, 1920)) and depth == 8 and colour == 6,
              "%s is %dx%d, depth %d, colour type %d" % (f, w, h, depth, colour))
    os.makedirs(OUT, exist_ok=True)
    for f in r["files"]:
        with open(f, "rb") as src, open(os.path.join(OUT, "exports-" + os.path.basename(f)), "wb") as dst:
            dst.write(src.read())

    r = export(app, "apple")
    check(not r["ok"] and r["done"] == "Unknown export.", "apple %r" % r)


async def control_page(app):
    browser = await Browser().start()
    try:
        page = await browser.new_page(390, 844, "dark", mobile=True, scale=2)
        await page.goto(app.url("/?k=" + app.key))
        await page.wait("!document.querySelector('#exportCard').hidden", 10, "the export section")
        labels = await page.eval("[...document.querySelectorAll('#exportButtons button')].map(b => b.dataset.kind)")
        check(labels[:3] == ["serato", "apple", "tidal"] and "card" in labels, "export buttons %r" % labels)
        await page.click('#exportButtons button[data-kind="1001tracklists"]')
        await page.wait("document.querySelector('#exportDone').textContent === 'Tracklist copied in 1001Tracklists layout.'",
                        8, "the export's message")
        copied = await page.eval("document.querySelector('#exportCopy').value")
        check(copied.startswith("[0:01:15] Artist 001 - Title 001"), "the text to copy %r" % copied[:40])
        steps = await page.eval("document.querySelectorAll('#exportSteps li').length")
        check(steps == 3, "%d steps shown" % steps)
        await page.click('#exportButtons button[data-kind="serato"]')
        await page.wait("!document.querySelector('#exportMissingBox').hidden", 8, "the missing tracks")
        # Below the sticky header.
        await page.eval("window.__top = document.querySelector('#exportCard').getBoundingClientRect().top"
                        " + window.scrollY - 80; window.scrollTo({top: window.__top, behavior: 'instant'})")
        await page.wait("Math.abs(window.scrollY - Math.max(0, Math.min(window.__top,"
                        " document.documentElement.scrollHeight - window.innerHeight))) < 2", 5,
                        "the export card in view")
        shot = await page.screenshot(os.path.join(OUT, "control-exports.png"))
        check(not page.errors, "control page script errors: %s" % page.errors)
        await page.close()
        return shot
    finally:
        await browser.close()


def main():
    binary = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    settings = {"port": free_port(), "deviceUID": "", "look": {"line1": SHOW}}
    home = Home(settings)
    started = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=4)
    folder = write_set(home, started)
    library = write_library(home)

    app = Groovra(binary, home)
    try:
        check(any("Picked up the open set" in line for line in home.read("app.log").splitlines()),
              "the open set was not picked up")
        check_files(app, folder, library)
        shot = asyncio.run(asyncio.wait_for(control_page(app), 120))
    except PageError as e:
        app.proc.kill()
        raise SystemExit("FAIL: %s" % e)
    except BaseException:
        app.proc.kill()
        raise
    app.stop()

    # Switched off: every kind refuses and the set is not saved again.
    settings["exportsOn"] = False
    with open(os.path.join(home.support, "settings.json"), "w") as f:
        json.dump(settings, f)
    app = Groovra(binary, home)
    try:
        tracklist = os.path.join(folder, "tracklist.json")
        before = os.stat(tracklist).st_mtime_ns
        time.sleep(0.05)
        for kind in ["serato", "apple", "tidal", "spotify", "mixcloud", "1001tracklists", "youtube", "card", "csv",
                     "m3u", "nonsense"]:
            r = export(app, kind)
            check(not r["ok"] and r["done"] == "Exports are switched off in Settings." and not r["files"],
                  "%s while switched off: %r" % (kind, r))
        check(os.stat(tracklist).st_mtime_ns == before, "tracklist.json was rewritten while exports were off")
    except BaseException:
        app.proc.kill()
        raise
    app.stop()
    home.remove()
    print("screenshot:", shot)
    print("ok: every export kind against the real program")


main()
