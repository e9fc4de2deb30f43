#!/usr/bin/python3
"""The Remotes and General tabs of the running program on an X server of its own, with the
controls found by role and name in the accessibility tree: Record then Ctrl+Alt+K stores that
combination in settings.json and Record then Escape stores nothing; an export through the file
panel holds no secret (checked with jq); an edited copy imported through the file panel is
applied and leaves the control key and the welcome flag as they were. Leaves pictures of both
tabs in <build>/e2e-shots."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, read_json, wait_for  # noqa: E402
import a11y  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DISCOGS_SECRET = "discogs-secret-e2e"


def shortcuts(path):
    return ((read_json(path) or {}).get("shortcuts") or {}).get("map")


def jq(expression, path):
    out = subprocess.run(["jq", "-e", expression, path], capture_output=True, text=True)
    return out.returncode, out.stdout.strip()


def main():
    binary, build = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)

    with XServer() as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True, "discogsToken": DISCOGS_SECRET,
                     "midi": {"enabled": False}, "shortcuts": {"enabled": True, "map": {}}})
        app = Groovra(binary, home, dict(x.env, **a11y.ENV))
        settings_file = os.path.join(home.support, "settings.json")
        exported = os.path.join(home.dir, "Groovra settings.json")
        edited = os.path.join(home.dir, "edited.json")
        try:
            wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 15, "the Groovra window")
            subprocess.run([binary], env=dict(x.env, GROOVRA_HOME=home.dir), capture_output=True, timeout=15)
            wait_for(lambda: x.windows("^Groovra Settings$", app.proc.pid), 10, "the Settings window")
            window = x.windows("^Groovra Settings$", app.proc.pid)[0]
            tree = a11y.window(a11y.application(app.proc.pid), "Groovra Settings")
            labels = a11y.tab_labels(tree)
            check("Remotes" in labels and labels[-1] == "General", "tabs %r" % labels)
            x.activate(window, tree)

            # Remotes: Record on the first row, then Ctrl+Alt+K.
            a11y.show_tab(tree, "Remotes")
            a11y.press(tree, "push button", "Record DISPLAY last manual entry")
            a11y.find(tree, "label", "Press the keys")
            x.xdotool("key", "ctrl+alt+k")
            wait_for(lambda: "display_last" in (shortcuts(settings_file) or {}), 5,
                     "the recorded shortcut in settings.json")
            stored = shortcuts(settings_file)
            check(stored == {"display_last": {"keyCode": 40, "modifiers": 4096 + 2048, "label": "\u2303\u2325K"}},
                  "stored shortcuts %r" % stored)

            # The next row: Record, then Escape.
            a11y.press(tree, "push button", "Record REDISPLAY")
            recording = a11y.find(tree, "label", "Press the keys")
            x.screenshot(os.path.join(shots, "settings-remotes.png"), window)
            x.keys("Escape")
            wait_for(lambda: not a11y.showing(recording) or a11y.name(recording) != "Press the keys", 5,
                     "the recording to end")
            check(shortcuts(settings_file) == stored, "Escape changed the shortcuts: %r" % shortcuts(settings_file))

            # General: export through the save panel.
            a11y.show_tab(tree, "General")
            a11y.press(tree, "push button", "Export...")
            a11y.file_panel(app.proc.pid, "Export settings", exported)
            wait_for(lambda: read_json(exported) is not None, 5, "the export")
            check(os.stat(exported).st_mode & 0o777 == 0o600, "export mode %o" % (os.stat(exported).st_mode & 0o777))
            code, out = jq('has("token") or has("discogsToken") or has("onboarded") or (.obs | has("password"))',
                           exported)
            check(code == 1 and out == "false", "the export holds a secret or the welcome flag (jq %d %s)" % (code, out))
            code, out = jq('.shortcuts.map.display_last.keyCode', exported)
            check(code == 0 and out == "40", "the export lacks the recorded shortcut (jq %d %s)" % (code, out))
            raw = open(exported, encoding="utf-8").read()
            for secret in (app.key, DISCOGS_SECRET):
                check(secret not in raw, "the export holds %r" % secret)

            # An edited copy, imported through the open panel, is applied; secrets stay.
            copy = read_json(exported)
            copy["b2b"]["dj1"] = "Edited DJ"
            copy["theme"] = "dark"
            copy["token"] = "forgedforged"
            copy["onboarded"] = False
            with open(edited, "w", encoding="utf-8") as f:
                json.dump(copy, f)
            a11y.press(tree, "push button", "Import...")
            a11y.file_panel(app.proc.pid, "Import settings", edited)
            wait_for(lambda: (read_json(settings_file) or {}).get("b2b", {}).get("dj1") == "Edited DJ", 5,
                     "the imported settings in settings.json")
            saved = read_json(settings_file)
            check(saved["theme"] == "dark" and saved["onboarded"] is True, "after the import: %r" % saved)
            status, _ = app.get("/api/state", key=app.key)
            check(status == 200, "the control key changed with the import (%d)" % status)
            status, _ = app.get("/api/state", key="forgedforged")
            check(status == 401, "the forged key opens the state (%d)" % status)
            x.screenshot(os.path.join(shots, "settings-general.png"), window)
        finally:
            app.stop(within=5)
    home.remove()
    print("ok: Ctrl+Alt+K recorded, Escape stored nothing, export without secrets, import applied; pictures in %s"
          % shots)


main()
