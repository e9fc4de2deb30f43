#!/usr/bin/python3
"""The menu panel opened from the tray is in the accessibility tree like every other window:
its controls are found there by name and pressed through their own actions. It still goes
as a popup does: on Escape."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, wait_for  # noqa: E402
import a11y  # noqa: E402
from a11y import ENV  # noqa: E402


def main():
    binary = sys.argv[1]
    with XServer(tray=True) as x:
        tray = x.windows("^panel$")[0]
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True})
        app = Groovra(binary, home, dict(x.env, **ENV))
        try:
            wait_for(lambda: x.geometry(tray)[2] >= 16, 15, "the icon embedded in trayer")
            tree = a11y.application(app.proc.pid)

            def open_panel():
                left, top, width, height = x.geometry(tray)
                x.xdotool("mousemove", "--sync", str(left + width // 2), str(top + height // 2), "click", "1")
                wait_for(lambda: x.windows("^Groovra$", app.proc.pid), 10, "the panel after a click")
                return a11y.window(tree, "Groovra")

            panel = open_panel()
            for name in ("Settings", "Help", "About", "Test", "Quit"):
                a11y.find(panel, "push button", name)

            # Operated through the tree: its Settings button opens the Settings window.
            a11y.press(panel, "push button", "Settings")
            wait_for(lambda: x.windows("^Groovra Settings$", app.proc.pid), 10, "the Settings window from the panel")
            a11y.window(tree, "Groovra Settings")

            # Escape puts it away, as it did a popup.
            if not x.windows("^Groovra$", app.proc.pid):
                panel = open_panel()
            window = x.windows("^Groovra$", app.proc.pid)[0]
            x.activate(window, panel)
            x.keys("Escape")
            wait_for(lambda: not x.windows("^Groovra$", app.proc.pid), 10, "the panel to go on Escape")
            check(app.proc.poll() is None, "the program ended")
            app.stop()
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
            home.remove()
    print("ok: the panel's controls are found and pressed through the accessibility tree")


main()
