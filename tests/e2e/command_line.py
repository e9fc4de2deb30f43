#!/usr/bin/python3
"""`groovra --help` and `groovra --version` print and exit 0 without starting anything: no
support folder, no instance, no file in the home, answered by the launcher itself (it runs
alone in a folder without the desktop program). The desktop program answers the same. Any
other argument still starts the program.

Usage: command_line.py <groovra binary> <build dir>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, check, free_port  # noqa: E402

MODES = ("--match-file <file>", "--musickit-check <ISRC>", "--playlist", "--out <file>", "--snapshot <folder>",
         "--help", "--version")


def project_version(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        found = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M)
    check(found, "no project version in the build's cache")
    return found.group(1)


def everything_below(folder):
    return sorted(os.path.relpath(os.path.join(r, n), folder) for r, ds, fs in os.walk(folder) for n in ds + fs)


def answers(binary, version, tmp, with_groovra_home):
    """Both answers with a fresh GROOVRA_HOME, or without one over a home of their own."""
    user = tempfile.mkdtemp(prefix="user-", dir=tmp)
    runtime = tempfile.mkdtemp(prefix="run-", dir=tmp)
    env = {k: v for k, v in os.environ.items()
           if k not in ("GROOVRA_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME")}
    env.update(HOME=user, XDG_RUNTIME_DIR=runtime)
    watched = [user, runtime]
    if with_groovra_home:
        env["GROOVRA_HOME"] = tempfile.mkdtemp(prefix="groovra-home-", dir=tmp)
        watched.append(env["GROOVRA_HOME"])
    what = "%s %s GROOVRA_HOME" % (os.path.basename(binary), "with" if with_groovra_home else "without")

    shown = subprocess.run([binary, "--help"], env=env, capture_output=True, text=True, timeout=30)
    check(shown.returncode == 0, "%s: --help exited %d: %r" % (what, shown.returncode, shown.stderr))
    check(shown.stderr == "", "%s: --help wrote to stderr: %r" % (what, shown.stderr))
    check(shown.stdout.startswith("Usage: groovra"), "%s: --help printed %r" % (what, shown.stdout))
    for mode in MODES:
        check(mode in shown.stdout, "%s: --help says nothing of %s:\n%s" % (what, mode, shown.stdout))

    told = subprocess.run([binary, "--version"], env=env, capture_output=True, text=True, timeout=30)
    check(told.returncode == 0, "%s: --version exited %d: %r" % (what, told.returncode, told.stderr))
    check(told.stdout == "Groovra %s\n" % version and told.stderr == "",
          "%s: --version printed %r, %r" % (what, told.stdout, told.stderr))

    for folder in watched:
        made = everything_below(folder)
        check(not made, "%s made %s in %s" % (what, made, folder))
    return shown.stdout


def main():
    launcher = os.path.abspath(sys.argv[1])
    version = project_version(sys.argv[2])
    desktop = os.path.join(os.path.dirname(launcher), "groovra-desktop")
    with tempfile.TemporaryDirectory() as tmp:
        # The launcher alone: had it handed over, there would be no program to hand to.
        alone = os.path.join(tmp, "alone")
        os.makedirs(alone)
        shutil.copy2(launcher, alone)
        texts = [answers(binary, version, tmp, with_home)
                 for binary in (os.path.join(alone, "groovra"), launcher, desktop)
                 for with_home in (True, False)]
        check(len(set(texts)) == 1, "the launcher and the desktop program print different help")

    # Anything else starts the program, as before.
    home = Home({"port": free_port(), "deviceUID": "", "onboarded": True})
    try:
        app = Groovra(launcher, home, args=("--verbose",))
        check(app.overlay.endswith("/overlay"), "no overlay address: %r" % app.overlay)
        app.stop(within=10)
    finally:
        home.remove()
    print("ok")


if __name__ == "__main__":
    main()
