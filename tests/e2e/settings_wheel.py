#!/usr/bin/python3
"""The wheel never switches the input. An input chosen with the keyboard in the Settings
window's list keeps the focus there; a scroll over the list, down and back up, scrolls the
page and leaves deviceUID in settings.json as chosen. The choice itself shows on the tab.
The same in the Welcome window's input step."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, holds, read_json, wait_for  # noqa: E402
import a11y  # noqa: E402
from a11y import ENV  # noqa: E402

CHANGED = re.compile(r"Input device changed from None to .+\.")


def stored(settings_file):
    return (read_json(settings_file) or {}).get("deviceUID")


def choose_with_keys(x, device, settings_file, source):
    """Steps down the focused list until the test input is the stored one."""
    # A click gives it the focus (and opens it; Escape closes it again).
    a11y.click(x, device)
    x.keys("Escape")
    wait_for(lambda: a11y.has_state(device, a11y.pyatspi.STATE_FOCUSED), 10, "the focus on the input list")
    for _ in range(12):
        if stored(settings_file) == source:
            return
        before = stored(settings_file)
        x.keys("Down")
        wait_for(lambda: stored(settings_file) != before, 5, "a choice made with the Down key")
    check(stored(settings_file) == source, "the test input is not in the list")


def wheel_over(x, device, button, times=3):
    left, top, width, height = a11y.extents(device)
    x.xdotool("mousemove", "--sync", str(left + width // 2), str(top + height // 2))
    x.xdotool("click", "--repeat", str(times), "--delay", "80", button)


def settings_window(binary, source):
    with XServer() as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True})
        app = Groovra(binary, home, dict(x.env, **ENV))
        settings_file = os.path.join(home.support, "settings.json")
        try:
            # Small enough that the Input tab scrolls.
            window, frame = a11y.open_settings(x, app, (720, 420))
            x.activate(window, frame)
            device = a11y.labelled(frame, "combo box", "Input device")
            wait_for(lambda: a11y.extents(device)[3] > 0, 10, "the input list on screen")
            choose_with_keys(x, device, settings_file, source)
            wait_for(lambda: "Listening to " in home.read("app.log"), 15, "the capture")
            note = a11y.find(frame, "label", CHANGED)
            print("the tab says: %s" % a11y.name(note))
            check(a11y.has_state(device, a11y.pyatspi.STATE_FOCUSED), "the list lost the focus")

            top = a11y.extents(device)[1]
            wheel_over(x, device, "5")  # down, over the focused list
            wait_for(lambda: a11y.extents(device)[1] < top, 10, "the page to scroll under the pointer")
            scrolled = a11y.extents(device)[1]
            wheel_over(x, device, "4")  # and back up
            wait_for(lambda: a11y.extents(device)[1] > scrolled, 10, "the page to scroll back")
            check(holds(lambda: stored(settings_file) == source, 1.0), "the wheel changed deviceUID: %r"
                  % stored(settings_file))
            check(home.read("app.log").count("Input device changed") == 1,
                  "the log names more than the one choice:\n" + home.read("app.log"))
            app.stop()
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
            home.remove()


def welcome_window(binary, source):
    with XServer() as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": False})
        app = Groovra(binary, home, dict(x.env, **ENV))
        settings_file = os.path.join(home.support, "settings.json")
        try:
            tree = a11y.application(app.proc.pid)
            welcome = a11y.window(tree, "Welcome to Groovra")
            for _ in range(6):
                if a11y.find_all(welcome, "label", "Input device"):
                    break
                before = a11y.dump(welcome)
                a11y.act(a11y.find(welcome, "push button", "Next"))
                wait_for(lambda: a11y.dump(welcome) != before, 10, "the next Welcome step")
            window = wait_for(lambda: (x.windows("^Welcome to Groovra$", app.proc.pid) or [None])[0], 10,
                              "the Welcome window")
            x.activate(window, welcome)
            device = a11y.labelled(welcome, "combo box", "Input device")
            choose_with_keys(x, device, settings_file, source)
            a11y.find(welcome, "label", CHANGED)
            for button in ("5", "4", "5", "4"):
                wheel_over(x, device, button)
            check(holds(lambda: stored(settings_file) == source, 1.0), "the wheel changed deviceUID in Welcome: %r"
                  % stored(settings_file))
            app.stop()
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
            home.remove()


def main():
    binary = sys.argv[1]
    source = os.environ.get("GROOVRA_TEST_SOURCE")
    check(source, "run inside scripts/test-env.sh (no sound server)")
    settings_window(binary, source)
    welcome_window(binary, source)
    print("ok: an input chosen stays chosen under the wheel, in Settings and in Welcome, and the tab says so")


main()
