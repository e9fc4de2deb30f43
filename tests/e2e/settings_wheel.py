#!/usr/bin/python3
"""A scroll passing over the Settings window's input list does not change the input: the
page scrolls instead, and settings.json keeps its deviceUID. Once the list has the focus,
the wheel changes it as ever, and the log names the old and the new input."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, read_json, wait_for  # noqa: E402
import a11y  # noqa: E402
from a11y import ENV  # noqa: E402


def main():
    binary = sys.argv[1]
    source = os.environ.get("GROOVRA_TEST_SOURCE")
    check(source, "run inside scripts/test-env.sh (no sound server)")
    with XServer() as x:
        home = Home({"port": free_port(), "deviceUID": source, "deviceName": "Test input", "onboarded": True})
        app = Groovra(binary, home, dict(x.env, **ENV))
        settings_file = os.path.join(home.support, "settings.json")
        try:
            wait_for(lambda: "Listening to " in home.read("app.log"), 15, "the capture")
            # A second launch opens the Settings window of the running one.
            subprocess.run([binary], env=dict(x.env, GROOVRA_HOME=home.dir), capture_output=True, timeout=15)
            window = wait_for(lambda: (x.windows("^Groovra Settings$", app.proc.pid) or [None])[0], 10,
                              "the Settings window")
            # Small enough that the Input tab scrolls.
            x.xdotool("windowsize", window, "720", "420")
            tree = a11y.application(app.proc.pid)
            device = a11y.labelled(tree, "combo box", "Input device")
            wait_for(lambda: a11y.extents(device)[3] > 0, 10, "the input list on screen")

            def top():
                return a11y.extents(device)[1]

            before = top()
            left, y, width, height = a11y.extents(device)
            x.xdotool("mousemove", str(left + width // 2), str(y + height // 2))
            x.xdotool("click", "--repeat", "3", "--delay", "80", "5")  # wheel down, over the list
            wait_for(lambda: top() < before, 10, "the page to scroll under the pointer")
            left, y, width, height = a11y.extents(device)
            x.xdotool("mousemove", str(left + width // 2), str(y + height // 2))
            x.xdotool("click", "--repeat", "3", "--delay", "80", "4")  # and back up
            wait_for(lambda: top() > y, 10, "the page to scroll back")
            check(read_json(settings_file)["deviceUID"] == source, "the scroll changed deviceUID: %r"
                  % read_json(settings_file)["deviceUID"])
            check("Input device changed" not in home.read("app.log"), "the log names a change:\n" + home.read("app.log"))

            # With the focus, the wheel is the list's: the choice changes, and is logged.
            # A click gives it the focus (and opens it; Escape closes it again).
            left, y, width, height = a11y.extents(device)
            x.xdotool("mousemove", str(left + width // 2), str(y + height // 2))
            x.xdotool("click", "1")
            x.keys("Escape")
            x.xdotool("click", "4")
            changed = wait_for(lambda: (read_json(settings_file) or {}).get("deviceUID") != source
                               and read_json(settings_file), 10, "the focused list to take the wheel")
            wait_for(lambda: "Input device changed from " in home.read("app.log"), 10, "the change in the log")
            line = [l for l in home.read("app.log").splitlines() if "Input device changed from " in l][-1]
            check(re.search(r"Input device changed from .+ to .+\.$", line), line)
            print("the wheel with the focus chose %r: %s" % (changed["deviceUID"], line.split("  ", 1)[-1]))
            app.stop()
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
            home.remove()
    print("ok: a scroll over the input list scrolls the page; only the focused list takes the wheel")


main()
