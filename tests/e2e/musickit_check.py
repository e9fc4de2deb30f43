#!/usr/bin/python3
"""groovra --musickit-check on Linux: the self-test says at once that it cannot run here.

Usage: musickit_check.py <groovra binary> <build dir>
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import check, endpoints_file, Home  # noqa: E402

LINES = "authorization before: restricted\nauthorization: restricted. Stopping.\n"
STDERR = "Apple Music isn't available on Linux: the self-test needs Apple's music framework.\n"


def run(binary, home, env, *args):
    p = subprocess.run([binary, *args], cwd=home.dir, env=env, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def main():
    binary = sys.argv[1]
    home = Home({})
    settings_before = home.read("settings.json")
    outside = tempfile.mkdtemp(prefix="groovra-e2e-out-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(GROOVRA_HOME=home.dir, QT_QPA_PLATFORM="offscreen",
                   GROOVRA_TEST_ENDPOINTS=endpoints_file(home))
        home_before = sorted(os.listdir(home.dir)), sorted(os.listdir(home.support))

        code, out, err = run(binary, home, env, "--musickit-check", "USRC17607839", "--playlist")
        check(code == 4, "exit status %d, expected 4" % code)
        check(out == LINES, "stdout %r" % out)
        check(err == STDERR, "stderr %r" % err)

        # "--out" before or after the mode: the file gets the lines, stdout nothing.
        report = os.path.join(outside, "report.txt")
        for args in (("--out", report, "--musickit-check", "GBAAA0000001"),
                     ("--musickit-check", "GBAAA0000001", "--out", report)):
            with open(report, "w") as f:
                f.write("old content that must go\n")
            code, out, err = run(binary, home, env, *args)
            with open(report, encoding="utf-8") as f:
                written = f.read()
            check(code == 4 and written == LINES and out == "" and err == STDERR,
                  "%r: %d %r %r %r" % (args, code, written, out, err))

        # "--out" as the last argument is ignored: stdout keeps the lines.
        code, out, err = run(binary, home, env, "--musickit-check", "GBAAA0000001", "--out")
        check(code == 4 and out == LINES and err == STDERR, "--out last: %d %r %r" % (code, out, err))

        # No Station ran: nothing new under GROOVRA_HOME, the settings untouched.
        check((sorted(os.listdir(home.dir)), sorted(os.listdir(home.support))) == home_before,
              "files appeared under GROOVRA_HOME: %r" % (sorted(os.listdir(home.dir)),))
        check(home.read("settings.json") == settings_before, "settings rewritten")
        check(not os.path.exists(home.sets), "a sets folder was made")
    finally:
        home.remove()
        for name in os.listdir(outside):
            os.remove(os.path.join(outside, name))
        os.rmdir(outside)
    print("musickit_check: ok")


if __name__ == "__main__":
    main()
