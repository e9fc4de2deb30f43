#!/usr/bin/env bash
# Measures the fingerprint recogniser on real music.
#
#   bench/recognition.sh <music folder> [clips per variant]
#   bench/recognition.sh --fetch-music <folder>   installs freely licensed game soundtracks
#                                                  (Debian packages) and links them into <folder>
#
# Holds back some files of the folder as music that is not in the catalogue, indexes the rest,
# cuts 10-second clips at random places, makes sox variants of them (noise, turntable speed,
# a phone microphone, MP3, reverb) and prints one table. Environment: BUILD (default
# build/release), SEED (default 7), HOLDOUT (percent of files kept out, default 15),
# THREADS (indexing threads, default all cores), JOBS (parallel sox jobs, default 4),
# KEEP=1 keeps the working folder.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"

music_packages=(wesnoth-1.16-music warzone2100-music singularity-music hyperrogue-music drascula-music
                colobot-common-sounds planetblupi-music-ogg supertux-data fretsonfire-songs-muldjord
                fretsonfire-songs-sectoid)

if [ "${1:-}" = "--fetch-music" ]; then
    dest="${2:?usage: $0 --fetch-music <folder>}"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${music_packages[@]}" >/dev/null
    mkdir -p "$dest"
    declare -A seen=()
    for p in "${music_packages[@]}"; do
        # Music only: no sound effects, no single-instrument stems, each recording once
        # (some games ship the same file for every language).
        while read -r f; do
            sum="$(md5sum < "$f" | cut -d' ' -f1)"
            [ -z "${seen[$sum]:-}" ] || continue
            seen[$sum]=1
            ln -sf "$f" "$dest/$p--$(printf '%s' "${f#/usr/share/}" | tr '/ ' '__')"
        done < <(dpkg -L "$p" | grep -iE '\.(ogg|opus|flac|mp3|wav)$' | grep -viE '/(sounds?|sfx)/|guitar\.ogg|rhythm\.ogg')
    done
    echo "linked $(ls "$dest" | wc -l) files into $dest"
    exit 0
fi

music="${1:?usage: $0 <music folder> [clips per variant]}"
clips="${2:-200}"
build="${BUILD:-$here/build/release}"
tool="$build/bench/fingerprint_tool"
seed="${SEED:-7}"
holdout="${HOLDOUT:-15}"
jobs="${JOBS:-4}"
[ -x "$tool" ] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 1; }
command -v sox >/dev/null || { echo "missing sox (scripts/install-deps.sh)" >&2; exit 1; }
sox -h 2>&1 | grep -q 'mp3' || { echo "sox cannot write MP3 (libsox-fmt-mp3)" >&2; exit 1; }

work="$(mktemp -d /tmp/groovra-recognition.XXXXXX)"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# 1. Split the folder: most files make the catalogue, the rest is music it does not hold.
# Files are held back by group (the name before "--" as --fetch-music makes them, else the
# folder), so that versions of one album or game never end up on both sides.
"$tool" list "$music" > "$work/all.txt"
total=$(wc -l < "$work/all.txt")
[ "$total" -ge 4 ] || { echo "need at least 4 audio files in $music" >&2; exit 1; }
group() { local b; b="$(basename "$1")"; if [[ "$b" == *--* ]]; then echo "${b%%--*}"; else dirname "$1"; fi; }
while read -r f; do printf '%s\t%s\n' "$(group "$f")" "$f"; done < "$work/all.txt" > "$work/grouped.txt"
cut -f1 "$work/grouped.txt" | sort -u | shuf --random-source=<(yes "$seed") > "$work/groups.txt"
want=$(( total * holdout / 100 )); [ "$want" -ge 1 ] || want=1
: > "$work/outside.txt"
if [ "$(wc -l < "$work/groups.txt")" -ge 2 ]; then
    while read -r g; do
        [ "$(wc -l < "$work/outside.txt")" -lt "$want" ] || break
        awk -F'\t' -v g="$g" '$1 == g { print $2 }' "$work/grouped.txt" >> "$work/outside.txt"
    done < "$work/groups.txt"
else
    shuf --random-source=<(yes "$seed") "$work/all.txt" | head -n "$want" > "$work/outside.txt"
fi
mkdir -p "$work/catalogue"
i=0
grep -vxF -f "$work/outside.txt" "$work/all.txt" | while read -r f; do
    i=$((i + 1)); ln -s "$f" "$work/catalogue/$(printf '%05d' "$i")-$(basename "$f")"
done
"$tool" list "$work/catalogue" > "$work/catalogue.txt"

# 2. Index the catalogue on all cores.
echo "indexing $(wc -l < "$work/catalogue.txt") files..." >&2
"$tool" index "$work/catalogue" "$work/index" ${THREADS:-} > "$work/index.log"
cat "$work/index.log" >&2

# 3. Clips: clean ones from the catalogue, and ones from the held-back files.
"$tool" cut "$work/catalogue.txt" "$work/clips/clean" "$clips" 10 "$seed" > "$work/clean.tsv"
"$tool" cut "$work/outside.txt" "$work/clips/outside" "$((clips * 2))" 10 "$((seed + 1))" > "$work/outside.tsv"

# 4. Variants with sox.
variants=(white10 white5 white0 pink10 pink5 pink0 speed0.94 speed0.97 speed1.03 speed1.06 speed0.955 speed1.045 phone mp3-64k reverb)
for v in "${variants[@]}"; do mkdir -p "$work/clips/$v"; done
cat > "$work/variants.sh" <<'SH'
#!/usr/bin/env bash
# <clip> <work folder>: writes every variant of one clip.
set -euo pipefail
clip="$1"; work="$2"; name="$(basename "$clip" .wav)"
rms() { sox "$1" -n stat 2>&1 | awk '/RMS[ ]+amplitude/ {print $3}'; }
rate=$(soxi -r "$clip"); dur=$(soxi -D "$clip")
s=$(rms "$clip")
for colour in white pink; do
    noise="$work/tmp-$name-$colour.wav"
    sox -n -r "$rate" -c 1 "$noise" synth "$dur" "${colour}noise"
    n=$(rms "$noise")
    for snr in 10 5 0; do
        # Both halved so that the sum stays below full scale.
        g=$(awk -v s="$s" -v n="$n" -v snr="$snr" 'BEGIN { printf "%.6f", 0.5 * s / (n * 10 ^ (snr / 20)) }')
        sox -m -v 0.5 "$clip" -v "$g" "$noise" "$work/clips/$colour$snr/$name.wav"
    done
    rm -f "$noise"
done
for sp in 0.94 0.97 1.03 1.06 0.955 1.045; do sox "$clip" "$work/clips/speed$sp/$name.wav" speed "$sp"; done
# A phone held up to the speaker: telephone band, a little compression.
sox "$clip" "$work/clips/phone/$name.wav" sinc 300-3400 compand 0.02,0.2 -60,-40,-30,-20,0,-10 -5
sox "$clip" -C 64 "$work/tmp-$name.mp3" && sox "$work/tmp-$name.mp3" "$work/clips/mp3-64k/$name.wav" && rm -f "$work/tmp-$name.mp3"
sox "$clip" "$work/clips/reverb/$name.wav" reverb 60 50 100
SH
chmod +x "$work/variants.sh"
echo "making variants of $(wc -l < "$work/clean.tsv") clips..." >&2
cut -f1 "$work/clean.tsv" | xargs -P "$jobs" -I{} "$work/variants.sh" {} "$work" 2>/dev/null
manifests=("clean=$work/clean.tsv")
for v in "${variants[@]}"; do
    while IFS=$'\t' read -r clip src; do
        printf '%s\t%s\n' "$work/clips/$v/$(basename "$clip")" "$src"
    done < "$work/clean.tsv" > "$work/$v.tsv"
    manifests+=("$v=$work/$v.tsv")
done
manifests+=("outside=$work/outside.tsv")

# 5. Query every clip on one core and print the table.
echo >&2
"$tool" query "$work/index" "${manifests[@]}" > "$work/query.log"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' "$2"; }
echo "Recognition benchmark: $(wc -l < "$work/catalogue.txt") catalogue files ($(field catalogue_hours "$work/index.log") h), $(wc -l < "$work/outside.txt") files held out; $clips clips of 10 s per variant, $((clips * 2)) outside clips"
echo
cat "$work/query.log"
echo
echo "indexing: $(field speed_x_realtime "$work/index.log")x real time on $(field threads "$work/index.log") threads, $(field per_core_x_realtime "$work/index.log")x per core (CPU time)"
echo "index size: $(field mb_per_hour "$work/index.log") MB per hour of audio on disk; indexing peak RSS $(field peak_rss_mb "$work/index.log") MB"
echo "machine: $(nproc) cores, load average $load_before before, $load_after after"
