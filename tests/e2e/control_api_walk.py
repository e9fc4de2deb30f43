#!/usr/bin/python3
"""Every route of the control API and every action of POST /api/action, once each, against
the running program: the status, the content type and the shape of each answer, and the
visible effect where the state feed shows one. Services that are not built in this version
answer through their stand-ins (off, nothing found, not available), which is their shape."""
import json
import os
import sys
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, free_port, wait_for  # noqa: E402

LOCKED = b"Unauthorized. Open the link or scan the code shown in Groovra."
walked = []


class Client:
    def __init__(self, app):
        self.app = app

    def call(self, method, path, body=None, key=True):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.app.url(path), data=data, method=method)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        if key:
            request.add_header("x-groovra-key", self.app.key)
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return r.status, r.headers.get("Content-Type", ""), r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers.get("Content-Type", ""), e.read()

    def expect(self, name, method, path, status, type_prefix, body=None, key=True):
        got, kind, data = self.call(method, path, body, key)
        check(got == status, "%s: status %d, expected %d (%r)" % (name, got, status, data[:200]))
        check(kind.startswith(type_prefix), "%s: type %r, expected %r" % (name, kind, type_prefix))
        walked.append(name)
        if kind.startswith("application/json"):
            return json.loads(data)
        return data

    def state(self):
        return self.expect("state", "GET", "/api/state", 200, "application/json")

    def action(self, body, status=200):
        return self.expect("action " + body.get("action", "(none)"), "POST", "/api/action", status,
                           "application/json", body)


def keys(value, expected, name):
    check(isinstance(value, dict) and set(value) == set(expected), "%s: keys %r, expected %r"
          % (name, sorted(value) if isinstance(value, dict) else value, sorted(expected)))


EXPORT_KEYS = {"ok", "done", "files", "copy", "steps", "missing", "link"}


def routes(c, home):
    text, html, js, png = "text/plain", "text/html", "application/json", "image/png"
    # 1-7: what the overlay loads, from this machine without the key.
    check(b"<html" in c.expect("overlay", "GET", "/overlay", 200, html, key=False), "overlay page")
    config = c.expect("config", "GET", "/api/config", 200, js, key=False)
    check(isinstance(config, dict) and config, "config %r" % config)
    check(c.expect("logo", "GET", "/logo-image?dj=2", 404, text, key=False) == b"Not found", "no logo")
    c.expect("qr", "GET", "/qr.png", 404, text, key=False)
    for service in ("kick", "tidal", "spotify", "youtube"):
        page = c.expect("auth " + service, "GET", "/auth/" + service, 200, html, key=False)
        check(b"Sign-in was cancelled." in page, "auth %s page %r" % (service, page[:200]))
    c.expect("preview-bg missing", "GET", "/preview-bg", 404, text, key=False)
    with open(os.path.join(home.support, "preview-bg"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
    check(c.expect("preview-bg", "GET", "/preview-bg", 200, "image/", key=False).startswith(b"\x89PNG"), "preview-bg")
    check(len(c.expect("font", "GET", "/fonts/Inter.woff2", 200, "font/woff2", key=False)) > 1000, "font")
    c.expect("font missing", "GET", "/fonts/nothing.ttf", 404, text, key=False)
    # Everything else needs the key, also from this machine.
    check(c.expect("locked", "GET", "/api/state", 401, text, key=False) == LOCKED, "locked text")

    # 8: commands by id.
    check(c.expect("do", "POST", "/api/do/redisplay", 200, js) == {"ok": True}, "do redisplay")
    check(c.expect("do get", "GET", "/api/do/qr_show", 200, js) == {"ok": True}, "do qr_show")
    check(c.expect("do unknown", "GET", "/api/do/nonsense", 400, js) ==
          {"ok": False, "error": "Unknown action"}, "do unknown")
    # 9: the control page with its substitutions.
    page = c.expect("control page", "GET", "/", 200, html)
    check(b"/*TOKENS*/" not in page and b"<!--LOGO-->" not in page, "control page substitutions")
    # 10-11: playlists; Spotify, not signed in here, reports itself off.
    report = c.expect("playlist report", "POST", "/api/playlist/report", 200, js, {"kind": "spotify"})
    check(report.get("ok") is False and isinstance(report.get("error"), str), "report %r" % report)
    created = c.expect("playlist create", "POST", "/api/playlist/create", 200, js, {"kind": "spotify", "ids": ["a"]})
    keys(created, EXPORT_KEYS, "playlist create")
    check(created["ok"] is False and created["done"].startswith("Spotify didn't take the playlist: "),
          "create %r" % created)
    check(c.expect("playlist report unknown", "POST", "/api/playlist/report", 200, js, {"kind": "Apple"}) ==
          {"ok": False, "error": "Unknown service."}, "report unknown kind")
    # 12-15: the saved sets and publishing.
    sets = c.expect("sets", "GET", "/api/sets", 200, js)
    keys(sets, {"ok", "ready", "show", "sets"}, "sets")
    check(sets["ok"] is True and sets["ready"] is False and isinstance(sets["sets"], list), "sets %r" % sets)
    c.expect("sets qr", "GET", "/api/sets/qr?id=nothing", 404, text)
    published = c.expect("publish", "POST", "/api/sets/publish", 400, js, {"id": "x"})
    keys(published, {"ok", "url", "message"}, "publish")
    unpublished = c.expect("unpublish", "POST", "/api/sets/unpublish", 400, js, {"id": "x"})
    keys(unpublished, {"ok", "message"}, "unpublish")
    # 16: the Serato import refuses what is not a playlist address.
    check(c.expect("serato import", "POST", "/api/serato/import", 400, js, {"url": "https://example.com/x"}) ==
          {"ok": False, "message": "Paste the address of a Serato playlist. It starts with "
                                   "https://serato.com/playlists/"}, "serato import")
    # 17-18: the collection.
    check(c.expect("collection search", "POST", "/api/collection/search", 200, js, {"q": "x"}) ==
          {"ok": True, "results": []}, "collection search")
    found = c.expect("collection tracks", "POST", "/api/collection/tracks", 200, js, {"id": 1})
    check(found.get("ok") is True and isinstance(found.get("tracks"), list), "collection tracks %r" % found)
    # 22-23: release search and manual entry.
    check(c.expect("search blank", "POST", "/api/search", 400, js, {"artist": "A", "title": "  "}) ==
          {"ok": False, "error": "Need artist and title"}, "search blank")
    check(c.expect("search", "POST", "/api/search", 200, js, {"artist": "A", "title": "B"}) ==
          {"ok": True, "configured": False, "results": []}, "search")
    check(c.expect("manual blank", "POST", "/api/manual", 400, js, {"artist": "A"}) ==
          {"ok": False, "error": "Need artist and title"}, "manual blank")
    for artist, title in (("Alpha", "One"), ("Beta", "Two"), ("Gamma", "Three")):
        check(c.expect("manual", "POST", "/api/manual", 200, js, {"artist": artist, "title": title}) == {"ok": True},
              "manual entry")
    # 10 again with tracks: Apple Music has no framework here, so it gives the playlist import file.
    apple = c.expect("playlist report apple", "POST", "/api/playlist/report", 200, js, {"kind": "apple"})
    check(apple.get("fallback") is True and apple.get("ok") is True and len(apple.get("files", [])) == 1 and
          apple["files"][0].endswith("/playlist_import.csv") and os.path.isfile(apple["files"][0]),
          "apple report %r" % apple)
    keys(apple, EXPORT_KEYS | {"fallback"}, "apple report")
    # 19-20: the chapters and the state.
    chapters = c.expect("chapters", "GET", "/api/chapters", 200, text).decode()
    check("Alpha - One" in chapters, "chapters %r" % chapters)
    state = c.state()
    check(state["type"] == "state" and [t["title"] for t in state["tracks"]] == ["One", "Two", "Three"],
          "state %r" % state.get("tracks"))
    check(c.expect("no route", "GET", "/api/sets/", 404, text) == b"Not found", "no route")


def actions(c):
    ok = {"ok": True}
    titles = lambda: [t["title"] for t in c.state()["tracks"]]  # noqa: E731

    for name in ("show_again", "redisplay", "hide", "clear", "test"):
        check(c.action({"action": name}) == ok, name)
    check(c.action({"action": "pause"}) == ok and c.state()["listening"] is False, "pause")
    check(c.action({"action": "pause"}) == ok and c.state()["listening"] is True, "resume")

    # Flagging, skipping, unflagging.
    check(c.action({"action": "incorrect"}) == ok, "incorrect")
    state = c.state()
    check(state["tracks"][2]["flagged"] and state["fix"]["i"] == 2, "flagged newest %r" % state["fix"])
    check(c.action({"action": "skip_fix"}) == ok and c.state()["fix"] is None, "skip_fix")
    check(c.action({"action": "unflag", "i": 2}) == ok and not c.state()["tracks"][2]["flagged"], "unflag")

    # A typed correction teaches the store; the same wrong record later offers it to pick.
    check(c.expect("manual fix", "POST", "/api/manual", 200, "application/json",
                   {"artist": "Gamma", "title": "Tres", "fix": 2, "display": False}) == ok, "manual fix")
    check(c.state()["tracks"][2]["original"] == "Gamma / Three", "original kept")
    # A review time lies within the set: now is its end, after every row so far.
    # Rows typed a moment ago: the set runs a little longer, so that a time lies between them and now.
    wait_for(lambda: float(c.state()["elapsed"]) >= 3, 10, "the set to run for 3 seconds")
    added_at = float(c.state()["elapsed"])
    check(c.action({"action": "review_add", "artist": "Gamma", "title": "Three", "time": "%.3f" % added_at}) == ok,
          "review_add")
    check(c.action({"action": "review_add", "artist": "X", "title": "Y", "time": "59:00"}, 400) ==
          {"ok": False, "error": "Time must look like 12:04 or 1:02:33"}, "review_add past the end")
    check(c.action({"action": "review_add", "artist": "X", "title": "Y", "time": "soon"}, 400) ==
          {"ok": False, "error": "Time must look like 12:04 or 1:02:33"}, "review_add bad time")
    check(c.action({"action": "incorrect", "i": 3}) == ok, "incorrect i")
    fix = c.state()["fix"]
    check(fix["i"] == 3 and [p["title"] for p in fix["candidates"]] == ["Tres"], "candidates %r" % fix)
    check(c.action({"action": "pick", "n": 5}) == ok and c.state()["fix"]["i"] == 3, "pick out of range")
    check(c.action({"action": "pick", "n": 0, "display": False}) == ok, "pick")
    check(titles()[3] == "Tres" and c.state()["fix"] is None, "picked %r" % titles())
    check(c.action({"action": "apply_suggestion"}) == ok, "apply_suggestion")
    check(c.action({"action": "dismiss_suggestion"}) == ok and c.state()["suggestion"] is None, "dismiss_suggestion")

    # The review.
    # Retimed to a second before the row added above, after the others.
    check(c.action({"action": "review_edit", "i": 0, "artist": "Alpha", "title": "Uno",
                    "time": "%.3f" % (added_at - 1)}) == ok, "review_edit")
    check(titles() == ["Two", "Tres", "Uno", "Tres"], "review_edit %r" % titles())  # renamed, then retimed
    check(c.action({"action": "review_move", "i": 0, "by": 1}) == ok, "review_move")
    check(titles() == ["Tres", "Two", "Uno", "Tres"], "review_move %r" % titles())
    merged = c.action({"action": "review_merge"})
    check(merged == {"ok": True, "removed": 1} and titles() == ["Tres", "Two", "Uno"], "review_merge %r" % merged)
    check(c.action({"action": "review_done"}) == ok and c.state()["reviewed"] is True, "review_done")
    check(c.action({"action": "review_done", "on": False}) == ok and c.state()["reviewed"] is False, "review undone")
    check(c.action({"action": "edit", "i": 0, "artist": "Beta", "title": "Dos"}) == ok and titles()[0] == "Dos", "edit")
    before = len(titles())
    check(c.action({"action": "delete", "i": 0}) == ok and len(titles()) == before - 1, "delete")

    # The rest of the table.
    check(c.action({"action": "switch_dj"}) == ok, "switch_dj")
    check(c.action({"action": "never_warn"}) == ok and c.state()["repeat"] == "", "never_warn")
    keys(c.action({"action": "export", "kind": "csv", "reveal": True}), EXPORT_KEYS, "export")
    check(c.action({"action": "open_folder"}) == ok, "open_folder")
    check(c.action({"action": "end_set"}) == ok and c.state()["set_active"] is False, "end_set")
    check(c.action({"action": "start_set"}) == ok and c.state()["set_active"] is True, "start_set")
    for name in ("twitch_connect", "twitch_disconnect", "kick_disconnect", "tidal_disconnect", "collection_sync"):
        check(c.action({"action": name}) == ok, name)
    # Browser sign-ins need the port their redirects are registered for; the walk runs on another.
    for name in ("kick_connect", "tidal_connect"):
        refused = c.action({"action": name}, 400)
        check(refused == {"ok": False, "error": "Sign-in needs Groovra on port 8788. It is on %d." % c.app.port},
              "%s %r" % (name, refused))
    # Names only the command table knows.
    for name in ("set_toggle", "set_toggle", "support", "display_last", "qr_hide", "qr_show", "set_end", "set_start"):
        check(c.action({"action": name}) == ok, name)
    for body in ({"action": "nonsense"}, {"action": ""}, {}):
        check(c.action(body, 400) == {"ok": False, "error": "Unknown action"}, "unknown %r" % body)


def main():
    binary = sys.argv[1]
    port = free_port()
    while port == 8788:  # the sign-in port would start the sign-ins instead of refusing them
        port = free_port()
    home = Home({"port": port, "deviceUID": "", "source": "shazam"})
    app = Groovra(binary, home)
    try:
        c = Client(app)
        routes(c, home)
        actions(c)
    finally:
        app.stop()
    check(app.key not in home.read("app.log"), "the control key reached app.log")
    home.remove()
    print("ok: %d answers checked" % len(walked))


main()
