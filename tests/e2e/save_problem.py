#!/usr/bin/python3
"""A sets folder that turns read-only in the middle of a set.

The script runs itself in a mount namespace of its own, where the sets folder is a bind
mount it can remount read-only and back. While the folder cannot be written, GET /api/state
carries the newest "Couldn't write" line as save_problem and the control page (headless
Chromium) shows it above the set; the tracks stay in the state. The next change after the
folder is writable again writes all four files and the warning goes. Quitting while the
folder is read-only names on stderr what could not be written.

Run by ctest as: save_problem.py <groovra binary> <build dir>
"""
import asyncio
import json
import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "web"))
from groovra_run import Groovra, Home, check, fail, free_port, wait_for  # noqa: E402
from browser import Browser, PageError  # noqa: E402

FILES = ["tracklist.json", "tracklist.txt", "youtube_chapters.txt", "tracklist.csv"]
MARK = "GROOVRA_SAVE_PROBLEM_NS"


def in_own_namespace():
    """Re-runs this script under unshare -m: the mounts it makes end with it."""
    if os.environ.get(MARK):
        return
    env = dict(os.environ, **{MARK: "1"})
    os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable, *sys.argv], env)


def mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True, text=True)


def state(app):
    status, body = app.get("/api/state", key=app.key)
    check(status == 200, "GET /api/state answered %d" % status)
    return json.loads(body)


def add(app, n):
    title = "Track %d" % n
    release = {"id": 100 + n, "artist": "Ines Calder", "title": "Late Lines", "label": "", "year": "",
               "country": "", "catno": "", "format": "", "thumb": "", "cover": app.url("/no-cover.png"), "url": ""}
    status, body = app.post("/api/manual", {"artist": "Ines Calder", "title": title, "release": release,
                                            "display": False})
    check(status == 200 and json.loads(body) == {"ok": True}, "manual entry answered %d %r" % (status, body))
    wait_for(lambda: any(t["title"] == title for t in state(app)["tracks"]), 5, title + " in the state")


def set_folder(home):
    folders = home.set_folders()
    check(len(folders) == 1, "set folders: %r" % folders)
    return folders[0]


def titles_in_files(app, folder):
    """The titles each file lists; the chapters (ten seconds apart at least) must be those the
    program gives for the set in memory."""
    with open(os.path.join(folder, "tracklist.json"), encoding="utf-8") as f:
        doc = json.load(f)
    out = {"tracklist.json": [t["title"] for t in doc["tracks"]]}
    for name in ["tracklist.txt", "tracklist.csv"]:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        out[name] = [t for t in ("Track %d" % n for n in range(1, 10)) if t in text]
    with open(os.path.join(folder, "youtube_chapters.txt"), encoding="utf-8") as f:
        status, body = app.get("/api/chapters", key=app.key)
        out["youtube_chapters.txt"] = "as in memory" if status == 200 and f.read() == body.decode() else "stale"
    return out


def files_hold(app, folder, titles):
    want = {"tracklist.json": titles, "tracklist.txt": titles, "tracklist.csv": titles,
            "youtube_chapters.txt": "as in memory"}
    got = titles_in_files(app, folder)
    check(got == want, "the files hold %r, not %r" % (got, want))


async def shows_warning(page, app):
    await page.goto(app.url("/?k=" + app.key))
    await page.wait("document.body.dataset.link === 'up' && !document.querySelector('#saveProblem').hidden", 10,
                    "the save warning on the control page")
    shown = await page.eval("document.querySelector('#saveProblem').textContent")
    check("Couldn't write" in shown and "Read-only file system" in shown, "the warning reads %r" % shown)
    # Above the set: before the set's clock in the page.
    above = await page.eval("!!(document.querySelector('#saveProblem').compareDocumentPosition("
                            "document.querySelector('#elapsed')) & Node.DOCUMENT_POSITION_FOLLOWING)")
    check(above, "the warning is not above the set")
    os.makedirs(os.path.join(HERE, "out"), exist_ok=True)
    await page.screenshot(os.path.join(HERE, "out", "control-save-problem.png"))


async def run(app, home, sets):
    add(app, 1)
    folder = set_folder(home)
    files_hold(app, folder, ["Track 1"])
    check("save_problem" not in state(app), "a save problem while the folder is writable")

    mount("-o", "remount,ro,bind", sets)
    add(app, 2)
    add(app, 3)
    s = state(app)
    check([t["title"] for t in s["tracks"]] == ["Track 1", "Track 2", "Track 3"], "tracks in memory: %r" % s["tracks"])
    problem = s.get("save_problem", "")
    check(problem.startswith("Couldn't write ") and "Read-only file system" in problem, "save_problem %r" % problem)
    got = titles_in_files(app, folder)
    check(got["tracklist.json"] == got["tracklist.txt"] == got["tracklist.csv"] == ["Track 1"], "read-only: %r" % got)

    browser = await Browser().start()
    try:
        page = await browser.new_page(390, 844, "dark", mobile=True, scale=2)
        await shows_warning(page, app)
        mount("-o", "remount,rw,bind", sets)
        add(app, 4)
        files_hold(app, folder, ["Track 1", "Track 2", "Track 3", "Track 4"])
        check("save_problem" not in state(app), "the save problem stayed after a good save")
        await page.wait("document.querySelector('#saveProblem').hidden", 10, "the warning to go")
        check(not page.errors, "control page script errors: %s" % page.errors)
    finally:
        await browser.close()


def main():
    in_own_namespace()
    binary = sys.argv[1]
    home = Home({"port": free_port(), "deviceUID": ""})
    sets = home.sets
    os.makedirs(sets)
    mount("--bind", sets, sets)
    app = Groovra(binary, home)
    try:
        asyncio.run(asyncio.wait_for(run(app, home, sets), 120))
        # Read-only again at the end: quitting says what it could not write.
        mount("-o", "remount,ro,bind", sets)
        add(app, 5)
        # Not app.stop(): it reads stderr away.
        app.proc.send_signal(signal.SIGTERM)
        code = app.proc.wait(timeout=10)
        err = app.proc.stderr.read()
        check(code == 0, "exit code %d; stderr: %s" % (code, err))
        folder = set_folder(home)
        named = [line for line in err.splitlines() if folder in line]
        check(named and all(name in named[-1] for name in FILES), "stderr at quitting: %r" % err)
    except PageError as e:
        app.proc.kill()
        fail(str(e))
    except BaseException:
        app.proc.kill()
        raise
    finally:
        subprocess.run(["umount", sets], capture_output=True)
    home.remove()
    print("ok: a read-only sets folder is reported and caught up with")


main()
