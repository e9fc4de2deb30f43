#!/usr/bin/python3
"""Without a Secret Service (a session bus that leads nowhere) and without GROOVRA_HOME, two
starts give the same phone link: the control key alone is kept in a file of the support
folder that only its owner can read, and the log says so; the settings file never holds it."""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import check, free_port  # noqa: E402

LINE = "Keyring unavailable: the phone link key is kept in "


def start(binary, env):
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    overlay = proc.stdout.readline().strip()
    phone = proc.stdout.readline().strip()
    check(phone.startswith("Phone: ") and "?k=" in phone, "no phone link: %r %r %s" % (overlay, phone, proc.stderr))
    return proc, phone


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    code = proc.wait(timeout=10)
    check(code == 0, "exit code %d: %s" % (code, proc.stderr.read()))


def main():
    binary = sys.argv[1]
    home = tempfile.mkdtemp(prefix="groovra-nokeyring-")
    support = os.path.join(home, "data", "Groovra")
    os.makedirs(support)
    with open(os.path.join(support, "settings.json"), "w") as f:
        json.dump({"port": free_port(), "deviceUID": "", "onboarded": True}, f)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/groovra-bus", QT_QPA_PLATFORM="offscreen")
    env.pop("GROOVRA_HOME", None)
    env.pop("GROOVRA_TEST_ENDPOINTS", None)
    try:
        first, link = start(binary, env)
        stop(first)
        key_file = os.path.join(support, "control-key")
        check(os.path.isfile(key_file), "no control-key file in %s: %r" % (support, os.listdir(support)))
        mode = stat.S_IMODE(os.stat(key_file).st_mode)
        check(mode == 0o600, "control-key has mode %o" % mode)
        key = link.split("?k=", 1)[1]
        with open(key_file) as f:
            check(f.read().strip() == key, "the file holds another key")

        second, again = start(binary, env)
        stop(second)
        check(again == link, "the phone link changed across a restart: %r then %r" % (link, again))
        with open(os.path.join(support, "settings.json")) as f:
            check(key not in f.read(), "the settings file holds the control key")
        with open(os.path.join(support, "app.log")) as f:
            log = f.read()
        check(log.count(LINE) == 2, "the log line, once per start:\n" + log)
        check(key not in log, "the log holds the control key")
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("ok: without a keyring the phone link outlasts a restart; its key file is 0600")


main()
