#!/usr/bin/python3
"""Help and the Settings window's Look tab end their web pages when their windows close.
Three rounds: Settings opens on the Look tab (its preview's page starts), goes on to the
General tab and opens Help from there (Help's page starts); then Help closes with Ctrl+W,
Escape and the title bar's close in turn, and Settings with Escape, the title bar and Ctrl+W.
Ten seconds after the last close no web engine renderer is left. Prints, at start and after
the third round, the program's private memory and its written part, and the PSS and the
written memory of the program with its web engine processes; leaves a picture of Help shown
again in <build>/e2e-shots.

--title-bar closes every window by its title bar and only prints the figures (for a build
whose windows do not close by keys)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, free_port, wait_for  # noqa: E402
import a11y  # noqa: E402
from processes import close_window, private_dirty_kb, private_kb, pss_kb, renderers, settled, tree_private_dirty_kb  # noqa: E402

ROUNDS = 3
HELP_CLOSES = ["ctrl+w", "Escape", "title bar"]
SETTINGS_CLOSES = ["Escape", "title bar", "ctrl+w"]


def figures(pid):
    """Private memory, its written part, the PSS and the written part with the web engine
    processes, once each has held within 2 % for two seconds."""
    return [wait_for(lambda: settled(read, pid, 5, 0.02), 60, "the %s to settle" % what)
            for read, what in ((private_kb, "private memory"), (private_dirty_kb, "private written memory"),
                               (pss_kb, "PSS"), (tree_private_dirty_kb, "written memory with the web engine"))]


def colours(picture):
    out = subprocess.run(["identify", "-format", "%k", picture], capture_output=True, text=True).stdout
    return int(out) if out.strip().isdigit() else 0


def shown(x, app, title):
    return wait_for(lambda: (x.windows("^%s$" % title, app.proc.pid) or [None])[0], 10, "the %s window" % title)


def close(x, app, tree, title, window, how):
    if how == "title bar":
        close_window(x.display, window)
    else:
        x.activate(window, a11y.window(tree, title))
        x.keys(how)
    wait_for(lambda: not x.windows("^%s$" % title, app.proc.pid), 10, "%s closed by %s" % (title, how))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    by_title_bar = "--title-bar" in sys.argv
    binary, build = args[0], args[1] if len(args) > 1 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)
    with XServer(size="1600x1000") as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True})
        app = Groovra(binary, home, dict(x.env, **a11y.ENV))
        pid = app.proc.pid
        try:
            tree = a11y.application(pid)
            panel = a11y.window(tree, "Groovra")
            start = figures(pid)
            for round in range(ROUNDS):
                a11y.press(panel, "push button", "Settings")
                settings = shown(x, app, "Groovra Settings")
                frame = a11y.window(tree, "Groovra Settings")
                a11y.show_tab(frame, "Look")
                wait_for(lambda: renderers(pid), 30, "the Look tab's page")
                a11y.show_tab(frame, "General")
                a11y.press(frame, "push button", "Help")
                helpwin = shown(x, app, "Groovra Help")
                wait_for(lambda: len(renderers(pid)) >= 2, 30, "Help's page beside the preview's")
                if round == 1:
                    picture = os.path.join(shots, "help-shown-again.png")
                    wait_for(lambda: x.screenshot(picture, helpwin) or colours(picture) > 16, 20, "Help's page drawn")
                close(x, app, tree, "Groovra Help", helpwin, "title bar" if by_title_bar else HELP_CLOSES[round])
                close(x, app, tree, "Groovra Settings", settings,
                      "title bar" if by_title_bar else SETTINGS_CLOSES[round])
            if not by_title_bar:
                wait_for(lambda: not renderers(pid), 10, "no renderer 10 s after the windows closed")
            end = figures(pid)
            for i, what in enumerate(("private memory of the program", "of it written (private dirty)",
                                      "pss of the program with its web engine processes",
                                      "private dirty of the program with its web engine processes")):
                print("%s: %d kB at start, %d kB after %d rounds" % (what, start[i], end[i], ROUNDS))
            print("renderers left: %d" % len(renderers(pid)))
            app.stop(within=5)
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
            home.remove()
    if not by_title_bar:
        print("ok: Help and Settings closed by Ctrl+W, Escape and the title bar; no web engine renderer left after")


main()
