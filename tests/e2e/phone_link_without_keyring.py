#!/usr/bin/python3
"""Without a Secret Service (a session bus that leads nowhere) and without GROOVRA_HOME, two
starts give the same phone link: the control key alone is kept in a file of the support
folder that only its owner can read, and the log says so; the settings file never holds it.
When the keyring answers again (a bus and keyring of this script's own, holding the key of an
earlier start), the link stays the one the phone has: that key moves into the keyring, the
file goes, and one log line says so."""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import check, free_port, wait_for  # noqa: E402

LINE = "Keyring unavailable: the phone link key is kept in "
BACK = "The keyring answers again: the phone link key kept in "
OLDER = "olderkey2345"  # of the form a key has, from a start before the keyring went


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


def secret_tool(env, *args, data=None):
    return subprocess.run(["secret-tool", *args], env=env, input=data, capture_output=True, text=True, timeout=20)


class OwnKeyring:
    """A session bus with an unlocked gnome-keyring of its own, kept under `home`."""

    def __init__(self, home, env):
        run = os.path.join(home, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        base = dict(env, XDG_RUNTIME_DIR=run)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=base,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        check(self.address, "dbus-daemon gave no address")
        self.env = dict(base, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                       env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.daemon.stdin.write(b"groovra-e2e")
        self.daemon.stdin.close()

    def store(self, name, value):
        wait_for(lambda: secret_tool(self.env, "store", "--label=Groovra: " + name, "service", "app.groovra.Groovra",
                                     "account", name, data=value).returncode == 0, 20, "the keyring to answer")

    def lookup(self, name):
        return secret_tool(self.env, "lookup", "service", "app.groovra.Groovra", "account", name).stdout.strip()

    def close(self):
        for proc in (self.daemon, self.bus):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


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

        keyring = OwnKeyring(home, env)
        try:
            keyring.store("control-token", OLDER)
            with_keyring = dict(env, DBUS_SESSION_BUS_ADDRESS=keyring.address)
            for n in (3, 4):
                proc, back = start(binary, with_keyring)
                stop(proc)
                check(back == link, "start %d with the keyring changed the phone link: %r then %r" % (n, link, back))
                check(keyring.lookup("control-token") == key, "the keyring does not hold the key in use")
                check(not os.path.lexists(key_file), "the key file is still there after start %d" % n)
                with open(os.path.join(support, "app.log")) as f:
                    log = f.read()
                check(log.count(BACK) == 1, "the keyring's return, said once:\n" + log)
                check(log.count(LINE) == 2, "a start with the keyring said it was unavailable:\n" + log)
                check(key not in log and OLDER not in log, "the log holds a key")
        finally:
            keyring.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("ok: without a keyring the phone link outlasts a restart; its key file is 0600; "
          "with the keyring back the link stays")


main()
