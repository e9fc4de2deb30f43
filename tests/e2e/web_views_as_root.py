#!/usr/bin/python3
"""As root, without QTWEBENGINE_DISABLE_SANDBOX (which scripts/test-env.sh exports, so it is
taken away here), opening the Look tab and the Help window leaves the program running: the
web views are not made, a sentence stands in their place, and the log says so once. Every
window carries the program's icon. Where the web engine does start, its report of GL and flags
stays off the terminal. Leaves pictures in <build>/e2e-shots."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, wait_for  # noqa: E402
import a11y  # noqa: E402
from a11y import ENV  # noqa: E402

ROOT_LINE = "Running as root: the overlay previews and Help are not shown"


def has_icon(x, window):
    out = subprocess.run(["xprop", "-display", x.display, "-id", window, "_NET_WM_ICON"], capture_output=True,
                         text=True).stdout
    return "_NET_WM_ICON(CARDINAL)" in out


def main():
    binary = sys.argv[1]
    build = sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)
    root = os.geteuid() == 0
    with XServer() as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True})
        app = Groovra(binary, home, dict(x.env, **ENV), prefix=("env", "-u", "QTWEBENGINE_DISABLE_SANDBOX"))
        try:
            tree = a11y.application(app.proc.pid)
            a11y.act(a11y.find(tree, "push button", "Settings"))
            settings = wait_for(lambda: (x.windows("^Groovra Settings$", app.proc.pid) or [None])[0], 10,
                                "the Settings window")
            a11y.show_tab(tree, "Look")
            if root:
                a11y.find(tree, "label", re.compile(re.escape("No preview while Groovra runs as root") + ".*", re.S))
            else:
                wait_for(lambda: "WebEngine" in open("/proc/%d/maps" % app.proc.pid).read(), 20, "the web engine")
            x.screenshot(os.path.join(shots, "root-look-tab.png"), settings)

            a11y.show_tab(tree, "General")
            # The panel has a Help button too: the General tab's is the one in the Settings window.
            a11y.act(a11y.find(a11y.window(tree, "Groovra Settings"), "push button", "Help"))
            helpwin = wait_for(lambda: (x.windows("^Groovra Help$", app.proc.pid) or [None])[0], 10, "the Help window")
            if root:
                a11y.find(tree, "label", re.compile(re.escape("Help can't be shown while Groovra runs as root") + ".*", re.S))
            x.screenshot(os.path.join(shots, "root-help.png"), helpwin)

            # Still serving, still running.
            status, _ = app.get("/api/state", app.key)
            check(status == 200 and app.proc.poll() is None, "the program is gone (status %r)" % status)
            for window in (settings, helpwin):
                check(has_icon(x, window), "window %s has no icon of its own" % window)
            log = home.read("app.log")
            check(log.splitlines()[0].endswith("Groovra 1.0.0 starting"), "first line: %r" % log.splitlines()[0])
            check(log.count(ROOT_LINE) == (1 if root else 0), "the root line:\n" + log)
            app.stop()
            check("GL Type" not in app.proc.stderr.read(), "the web engine's report reached the terminal")

            # With the sandbox off (as the tests run), the web engine starts and says nothing.
            app = Groovra(binary, home, dict(x.env, **ENV))
            tree = a11y.application(app.proc.pid)
            a11y.act(wait_for(lambda: (a11y.find_all(tree, "push button", "Help") or [None])[0], 15, "a Help button"))
            wait_for(lambda: subprocess.run(["pgrep", "-P", str(app.proc.pid), "-f", "QtWebEngineProcess"],
                                            capture_output=True).returncode == 0, 30, "the web engine to start")
            app.stop()
            said = app.proc.stderr.read()
            check("GL Type" not in said and "qt.webenginecontext" not in said, "on the terminal:\n" + said)
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
            home.remove()
    print("ok: as root (%s) the Look tab and Help leave the program running" % ("yes" if root else "no"))


main()
