#!/usr/bin/python3
"""groovra --match-file against a catalogue in a temporary GROOVRA_HOME.

Usage: match_file.py <groovra binary> <build dir>
"""
import os
import random
import re
import subprocess
import sys
import tempfile

# Two songs in other keys, tempos and sounds: a plucked lead over a triangle bass, and an organ-like
# lead over a sine bass.
STYLES = {
    "pluck": dict(lead=[220.0, 246.94, 277.18, 293.66, 329.63, 369.99, 415.30, 440.0, 493.88, 554.37],
                  bass=[55.0, 61.74, 73.42, 82.41, 92.50, 110.0], lengths=[0.25, 0.375, 0.5], bass_lengths=[0.5, 1.0],
                  lead_sound=["pluck"], bass_sound=["triangle"]),
    "organ": dict(lead=[261.63, 293.66, 329.63, 349.23, 392.0, 523.25, 587.33],
                  bass=[65.41, 87.31, 98.0, 130.81], lengths=[0.3, 0.6, 0.9], bass_lengths=[1.2, 2.4],
                  lead_sound=["square"], bass_sound=["sine"]),
}


def sox(*args):
    subprocess.run(["sox", *map(str, args)], check=True, stderr=subprocess.DEVNULL)


def make_song(path, style, seed, seconds, work):
    """A lead over a bass line, both on a random rhythm of the seed."""
    st = STYLES[style]
    rng = random.Random(seed)
    voices = []
    for name, pitches, lengths, sound, release in (
        ("lead", st["lead"], st["lengths"], st["lead_sound"], 0.3),
        ("bass", st["bass"], st["bass_lengths"], st["bass_sound"], 0.5),
    ):
        files, total = [], 0.0
        while total < seconds:
            f, d = rng.choice(pitches), rng.choice(lengths)
            note = os.path.join(work, f"{style}-{name}-{f}-{d}.wav")
            if not os.path.exists(note):
                sox("-n", "-r", 44100, "-c", 1, note, "synth", d, *sound, f, "fade", "q", 0.005, d, d * release)
            files.append(note)
            total += d
        voice = os.path.join(work, f"{style}-{name}-{seed}.wav")
        sox(*files, voice, "trim", 0, seconds)
        voices.append(voice)
    sox("-m", *voices, path, "norm", -3)


def run(groovra, home, user_home, path, cwd):
    env = dict(os.environ, GROOVRA_HOME=home, HOME=user_home, XDG_DATA_HOME=os.path.join(user_home, "data"),
               QT_QPA_PLATFORM="offscreen")
    p = subprocess.run([groovra, "--match-file", path], cwd=cwd, env=env, capture_output=True, timeout=300)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace")


def expect(what, got_status, got_out, err, status, check):
    if got_status != status or not check(got_out):
        sys.exit(f"{what}: exit {got_status} (wanted {status}), output {got_out!r}, stderr {err!r}")


def main():
    groovra = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        user_home = os.path.join(tmp, "user")
        work = os.path.join(tmp, "work")
        catalog = os.path.join(home, "Support", "Catalog")
        for d in (catalog, user_home, work):
            os.makedirs(d)

        source = os.path.join(catalog, "Ada Sky - Night Drive.wav")
        make_song(source, "pluck", 1, 90, work)
        other = os.path.join(tmp, "other.wav")
        make_song(other, "organ", 2, 60, work)
        # 50 s from 20 s into the catalogue recording, at another rate and in another format:
        # the window 30 s into the clip is 50 s into the recording.
        sox(source, "-r", 48000, os.path.join(tmp, "clip.flac"), "trim", 20, 50)
        garbage = os.path.join(tmp, "notes.wav")
        with open(garbage, "w") as f:
            f.write("not audio at all\n" * 100)

        # A relative path is taken from the working directory.
        status, out, err = run(groovra, home, user_home, "clip.flac", tmp)
        match = re.fullmatch(r"MATCH\ntitle: Night Drive\nartist: Ada Sky\nartwork: \nshazam id: [0-9a-f]{16}\nurl: \n", out)
        expect("clip of a catalogue recording", status, out, err, 0, lambda _: match)
        if not os.path.isfile(os.path.join(home, "Support", "fingerprints.idx")):
            sys.exit("the index was not saved in the support folder")

        # The second run starts from the saved index and gives the same answer.
        status, again, err = run(groovra, home, user_home, os.path.join(tmp, "clip.flac"), work)
        expect("second run", status, again, err, 0, lambda o: o == out)

        status, out, err = run(groovra, home, user_home, other, tmp)
        expect("music not in the catalogue", status, out, err, 2, lambda o: o == "NO MATCH\n")

        # A damaged MP3: the decoder skips what it cannot read and says nothing of it.
        damaged = os.path.join(tmp, "damaged.mp3")
        sox(os.path.join(tmp, "clip.flac"), "-C", 128, damaged)
        data = bytearray(open(damaged, "rb").read())
        heads = [i for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] & 0xE0 == 0xE0]
        for n, at in enumerate(heads):
            if n % 25 == 10:
                data[at + 1] = 0  # a frame header the decoder has to skip
        open(damaged, "wb").write(bytes(data))
        status, out, err = run(groovra, home, user_home, damaged, tmp)
        answer = r"MATCH\ntitle: Night Drive\nartist: Ada Sky\nartwork: \nshazam id: [0-9a-f]{16}\nurl: \n|NO MATCH\n"
        if status not in (0, 2) or not re.fullmatch(answer, out):
            sys.exit(f"a damaged MP3: exit {status}, output {out!r}")
        if err.strip():
            sys.exit(f"a damaged MP3: the decoder printed {err!r}")

        for what, path in (("a file that is not audio", garbage), ("a missing file", os.path.join(tmp, "gone.wav"))):
            status, out, err = run(groovra, home, user_home, path, tmp)
            expect(what, status, out, err, 3,
                   lambda o: re.fullmatch(r"ERROR libsndfile \d+: Couldn't open the audio file \(.+\)\.\npath: "
                                          + re.escape(path) + r"\n", o))

        touched = [os.path.join(r, n) for r, ds, fs in os.walk(user_home) for n in ds + fs]
        if touched:
            sys.exit(f"files outside GROOVRA_HOME: {touched}")
    print("ok")



def doubled_catalogue(catalog, work, songs, seconds=30):
    """Makes each (style, seed, name) song in `catalog` and a copy played twice over in `work`
    (a rebuild on a busy machine may take a while); gives (doubled path, name) pairs."""
    played = []
    for style, seed, name in songs:
        path = os.path.join(catalog, name + ".wav")
        make_song(path, style, seed, seconds, work)
        twice = os.path.join(work, name + " x2.wav")
        subprocess.run(["sox", path, path, twice], check=True)
        played.append((twice, name))
    return played

if __name__ == "__main__":
    main()
