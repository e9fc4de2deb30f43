#!/usr/bin/python3
"""groovra --snapshot <folder> with no display: every picture in its name and size, none
blank; the QR codes of the panel, the Phone tab and the last Welcome step carry the
placeholder key, the same in two runs; no audio input is opened although the settings name
one; other files of the folder stay; a folder that cannot be made and a home in use give
status 1; QT_SCALE_FACTOR=2 doubles every size. Leaves the pictures in <build>/e2e-shots/snapshot."""
import json
import os
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse
from datetime import datetime, timedelta, timezone

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, SoundInput, check, endpoints_file, free_port, wait_for  # noqa: E402

SIZES = {"menu": (380, 860), "about": (360, 300), "settings-audio": (860, 600), "settings-look": (860, 1100),
         "settings-sets": (860, 600), "settings-obs": (860, 600), "settings-phone": (860, 600),
         "settings-discogs": (860, 600), "settings-general": (860, 600), "settings-chat": (860, 600),
         "settings-remotes": (860, 600)}
SIZES.update({"welcome-%d" % n: (620, 520) for n in range(1, 7)})

QR_PICTURES = ("menu", "settings-phone", "welcome-6")
PLACEHOLDER = "your-key"


def write_set(home):
    """An open set of two tracks, started ten minutes ago, which the program picks up."""
    started = datetime.now(timezone.utc) - timedelta(minutes=10)
    folder = os.path.join(home.sets, started.astimezone().strftime("%Y-%m-%d_%H%M"))
    os.makedirs(folder)
    tracks = [{"artist": "Theo Parrish", "title": "Summertime Is Here", "offset": 30.0, "source": "manual"},
              {"artist": "Moodymann", "title": "Shades Of Jae", "offset": 312.5, "source": "manual"}]
    with open(os.path.join(folder, "tracklist.json"), "w") as f:
        json.dump({"started": started.strftime("%Y-%m-%dT%H:%M:%S.000Z"), "reviewed": False, "tracks": tracks}, f)
    return folder


def listening(pid):
    """Whether the sound server has a recording stream of the process. By pid only: other tests
    run Groovras of their own, which record, at the same time."""
    out = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True).stdout
    return 'application.process.id = "%d"' % pid in out


def snapshot(binary, home, folder, env_extra=None):
    """Runs the mode to its end; (status, stderr, whether a recording stream was ever seen)."""
    env = dict(os.environ, GROOVRA_HOME=home.dir, QTWEBENGINE_DISABLE_SANDBOX="1",
               GROOVRA_TEST_ENDPOINTS=endpoints_file(home))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GROOVRA_WEB_DIR"):
        env.pop(name, None)
    env.update(env_extra or {})
    proc = subprocess.Popen([binary, "--snapshot", folder], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    err = []
    reader = threading.Thread(target=lambda: err.append(proc.stderr.read()), daemon=True)
    reader.start()
    heard = False
    deadline = time.time() + 120
    while proc.poll() is None:
        heard = heard or listening(proc.pid)
        if time.time() > deadline:
            proc.kill()
            check(False, "the snapshot run did not end within 120 s")
        time.sleep(0.1)
    reader.join(5)
    return proc.returncode, "".join(err), heard


def picture(path):
    """(width, height, number of colours) of a PNG, by ImageMagick."""
    out = subprocess.run(["identify", "-format", "%w %h %k", path], capture_output=True, text=True, check=True)
    w, h, k = out.stdout.split()
    return int(w), int(h), int(k)


def qr_text(path):
    out = subprocess.run(["zbarimg", "--raw", "-q", path], capture_output=True, text=True)
    return out.stdout.strip()


def pictures_of_a_run(folder, scale, keep):
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".png"))
    expected = sorted(SIZES)
    check(names == expected, "pictures %r, expected %r" % (names, expected))
    for name in names:
        w, h, colours = picture(os.path.join(folder, name + ".png"))
        want = (SIZES[name][0] * scale, SIZES[name][1] * scale)
        check((w, h) == want, "%s is %dx%d, expected %dx%d" % (name, w, h, *want))
        check(colours > 20, "%s has %d colours: blank" % (name, colours))
    for name in keep:
        check(os.path.exists(os.path.join(folder, name)), "%s went from the folder" % name)
    links = {}
    for name in QR_PICTURES:
        text = qr_text(os.path.join(folder, name + ".png"))
        url = urllib.parse.urlsplit(text)
        key = urllib.parse.parse_qs(url.query).get("k", [""])[0]
        check(url.scheme == "http" and url.path == "/" and key == PLACEHOLDER,
              "the QR code of %s reads %r, not a phone link with the placeholder key" % (name, text))
        links[name] = text
    return links


def main():
    binary, build = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    check(os.environ.get("GROOVRA_TEST_SINK"), "run inside scripts/test-env.sh (no sound server)")
    shots = os.path.join(build, "e2e-shots", "snapshot")
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)

    with SoundInput("groovrasnap") as device:
        home = Home({"port": free_port(), "deviceUID": device.source, "deviceName": "Snapshot input",
                     "channels": [1, 2], "onboarded": True})
        try:
            set_folder = write_set(home)

            # An existing folder: its other files stay, an older picture is replaced.
            with open(os.path.join(shots, "notes.txt"), "w") as f:
                f.write("mine\n")
            with open(os.path.join(shots, "menu.png"), "wb") as f:
                f.write(b"old")
            code, err, heard = snapshot(binary, home, shots)
            check(code == 0, "status %d; stderr: %s" % (code, err))
            check(not heard, "a recording stream of the program was seen")
            first = pictures_of_a_run(shots, 1, ["notes.txt"])
            with open(os.path.join(set_folder, "tracklist.json"), encoding="utf-8") as f:
                check(len(json.load(f)["tracks"]) == 2, "the set lost its tracks")

            # Again, at twice the scale: every size doubles and the links are the same.
            double = os.path.join(home.dir, "double")
            code, err, heard = snapshot(binary, home, double, {"QT_SCALE_FACTOR": "2"})
            check(code == 0 and not heard, "scaled run: status %d, heard %s; stderr: %s" % (code, heard, err))
            check(pictures_of_a_run(double, 2, []) == first, "the QR codes differ between two runs")

            # A folder that cannot be made.
            code, err, _ = snapshot(binary, home, "/proc/groovra-snapshot/out")
            check(code == 1 and err.strip(), "under /proc: status %d, stderr %r" % (code, err))

            # A second run while the program runs on the same home leaves its files alone.
            app = Groovra(binary, home, {"QT_QPA_PLATFORM": "offscreen"})
            try:
                files = [os.path.join(set_folder, "tracklist.json"), os.path.join(home.support, "settings.json")]
                wait_for(lambda: all(os.path.exists(p) for p in files), 10, "the running program's files")
                before = [(os.stat(p).st_mtime_ns, open(p, "rb").read()) for p in files]
                elsewhere = os.path.join(home.dir, "refused")
                code, err, _ = snapshot(binary, home, elsewhere)
                check(code == 1 and err.count("\n") == 1, "beside a running program: status %d, stderr %r" % (code, err))
                after = [(os.stat(p).st_mtime_ns, open(p, "rb").read()) for p in files]
                check(before == after, "the refused run touched the running program's files")
                check(not os.path.exists(elsewhere), "the refused run made its folder")
            finally:
                app.stop(within=5)
        finally:
            home.remove()
    count = len([n for n in os.listdir(shots) if n.endswith(".png")])
    print("ok: %d pictures in %s, QR codes %s" % (count, shots, sorted(set(first.values()))))


main()
