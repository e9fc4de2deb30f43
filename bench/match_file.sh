#!/usr/bin/env bash
# A whole `groovra --match-file` of a 12-second 44.1 kHz WAV against the recognition bench's
# catalogue, as a script pays for it: the process started, the saved index opened, the folder
# looked over, the clip read, converted and matched, the answer printed.
#
#   bench/match_file.sh <music folder> [runs]
#
# Splits the folder as recognition.sh does (same SEED and HOLDOUT, so the same catalogue), puts
# the catalogue in a fresh GROOVRA_HOME and lets a first run build the index (not timed), then
# cuts the clip from a catalogue recording and times [runs] (default 20) runs with /usr/bin/time:
# the median wall time and CPU time (user + system) and the peak resident memory. Environment:
# BUILD (default build/release), PROGRAM (default $BUILD/groovra; $BUILD/groovra-desktop times the
# whole desktop program's start instead of the launcher's), SEED (7), HOLDOUT (15),
# WORK=<folder> keeps and reuses the working folder (the index is not built again).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/split_music.sh"
music="$(cd "${1:?usage: $0 <music folder> [runs]}" && pwd)"
runs="${2:-20}"
build="${BUILD:-$here/build/release}"
groovra="${PROGRAM:-$build/groovra}"
tool="$build/bench/fingerprint_tool"
for t in "$groovra" "$tool" /usr/bin/time; do [ -x "$t" ] || { echo "missing $t: build first" >&2; exit 1; }; done
command -v sox >/dev/null || { echo "missing sox (scripts/install-deps.sh)" >&2; exit 1; }

if [ -n "${WORK:-}" ]; then
    work="$(mkdir -p "$WORK" && cd "$WORK" && pwd)"
else
    work="$(mktemp -d /tmp/groovra-match-file.XXXXXX)"
    trap 'rm -rf "$work"' EXIT
fi
export GROOVRA_HOME="$work/home"
catalog="$GROOVRA_HOME/Support/Catalog"
if [ ! -d "$catalog" ]; then
    split_music "$tool" "$music" "$work" "${SEED:-7}" "${HOLDOUT:-15}"
    mkdir -p "$(dirname "$catalog")"
    mv "$work/catalogue" "$catalog"
fi
clip="$work/clip.wav"
if [ ! -s "$clip" ]; then
    # 12 s of the first catalogue recording, from a minute in (or its start), CD format.
    first="$("$tool" list "$catalog" | awk 'NR == 1')"
    from=60; [ "$(soxi -D "$first" | cut -d. -f1)" -ge 80 ] || from=0
    sox "$first" -b 16 "$clip" trim "$from" 12 rate 44100 channels 2
fi
echo "building the index of $(ls "$catalog" | wc -l) recordings (once, not timed)..." >&2
# A run gives up after 120 s: a large catalogue takes more than one to build.
for ((try = 0; try < 10; try++)); do
    "$groovra" --match-file "$clip" > "$work/first.txt" || true
    grep -q MATCH "$work/first.txt" && break
done

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/runs.tsv"
answer=""
for ((i = 0; i < runs; i++)); do
    /usr/bin/time -v -o "$work/time.txt" "$groovra" --match-file "$clip" > "$work/out.txt" || true
    answer="$(head -n 2 "$work/out.txt" | tr '\n' ' ')"
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
        /User time/ { user = $2 } /System time/ { sys = $2 } /Maximum resident/ { rss = $2 }
        END { printf "%.1f\t%.1f\t%.1f\n", wall * 1000, (user + sys) * 1000, rss / 1024 }' "$work/time.txt" >> "$work/runs.tsv"
done
median() { cut -f"$1" "$work/runs.tsv" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
peak() { cut -f"$1" "$work/runs.tsv" | sort -n | tail -n 1; }
echo "$(basename "$groovra") --match-file, a 12 s 44.1 kHz stereo WAV, catalogue of $(ls "$catalog" | wc -l) recordings; $runs runs"
echo "answer: $answer"
printf 'match_file: wall_median_ms=%s cpu_median_ms=%s rss_median_mb=%s rss_peak_mb=%s\n' "$(median 1)" "$(median 2)" \
    "$(median 3)" "$(peak 3)"
echo "(wall: elapsed; cpu: user + system time; rss: maximum resident set size, all from /usr/bin/time -v)"
echo "machine: $(nproc) cores, load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
