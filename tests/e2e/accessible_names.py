#!/usr/bin/python3
"""Every control of the program's windows has a name in the accessibility tree, where screen
readers and the window tests find it: the panel, each step of Welcome, each Settings tab,
Help and About, walked on an X server of the script's own. Lists the nameless ones."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, wait_for  # noqa: E402
import a11y  # noqa: E402

# The roles a user acts on or reads a value from. On Linux Qt gives a combo box its current
# entry as its name (its label is a relation), so it is not asked for one; its own list and a
# scroll area's bars take their meaning from what holds them, and are not walked into.
CONTROLS = {"push button", "toggle button", "check box", "radio button", "text", "password text", "entry",
            "slider", "spin button", "page tab", "list", "table", "tree", "image", "link"}
INSIDE_ONLY = {"combo box", "scroll bar"}


def nameless(root):
    """Paths ("window > ... > role") of the showing controls under `root` without a name."""
    found = []

    def walk(node, path):
        kind = a11y.role(node)
        here = path + [kind + (" %r" % a11y.name(node) if a11y.name(node) else "")]
        if kind in CONTROLS and not a11y.name(node).strip():
            found.append(" > ".join(here))
        if kind in INSIDE_ONLY or kind in a11y.OPAQUE:
            return
        for child in a11y.nodes_below(node):
            walk(child, here)
    walk(root, [])
    return found


def main():
    binary = sys.argv[1]
    missing = []
    walked = []
    with XServer(size="1600x1000") as x:
        # Every optional part switched on, so its rows show.
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": False, "midi": {"enabled": True},
                     "shortcuts": {"enabled": True, "map": {}}, "b2b": {"enabled": True, "dj1": "A", "dj2": "B"},
                     "repeatWarning": {"enabled": True}, "collection": {"enabled": True, "username": "dj"},
                     "live": {"enabled": True, "qrOn": True}})
        app = Groovra(binary, home, dict(x.env, **a11y.ENV))
        try:
            tree = a11y.application(app.proc.pid)

            panel = a11y.window(tree, "Groovra")
            missing += nameless(panel)
            walked.append("the panel")

            welcome = a11y.window(tree, "Welcome to Groovra")
            for step in range(6):
                counter = a11y.find(welcome, "push button", "Next") if step < 5 else None
                missing += ["Welcome step %d: %s" % (step + 1, n) for n in nameless(welcome)]
                walked.append("Welcome step %d" % (step + 1))
                if counter is None:
                    break
                before = a11y.dump(welcome)
                a11y.act(counter)
                wait_for(lambda: a11y.dump(welcome) != before, 10, "Welcome step %d" % (step + 2))

            a11y.press(panel, "push button", "Settings")
            settings = a11y.window(tree, "Groovra Settings")
            for label in a11y.tab_labels(settings):
                a11y.show_tab(settings, label)
                missing += ["Settings, %s: %s" % (label, n) for n in nameless(settings)]
                walked.append("Settings " + label)

            for button, title in (("Help", "Groovra Help"), ("About Groovra", "About Groovra")):
                a11y.press(settings, "push button", button)
                missing += nameless(a11y.window(tree, title))
                walked.append(title)
        finally:
            app.stop(within=5)
    home.remove()
    check(not missing, "controls without an accessible name:\n  " + "\n  ".join(missing))
    print("ok: every control named in %s" % ", ".join(walked))


main()
