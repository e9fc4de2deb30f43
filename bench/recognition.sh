#!/usr/bin/env bash
# Measures the fingerprint recogniser on real music, as a DJ booth hears it.
#
#   bench/recognition.sh <music folder> [clips per half]
#   bench/recognition.sh --fetch-music <folder>   installs freely licensed game soundtracks
#                                                  (Debian packages) and the tools the variants
#                                                  need, and links the music into <folder>
#
# Holds back some files of the folder as music that is not in the catalogue, indexes the rest,
# splits the catalogue's files into two halves, A (to tune on) and B (to report), and cuts
# [clips per half] (default 200) 10-second clips at random places from each half, and as many
# from the held-back files for each half (so 2 x 200 catalogue and 2 x 200 outside clips by
# default). Makes variants of the catalogue clips with sox (noise, turntable speed, a phone
# microphone, MP3, reverb, EQ, a blend with another record, a worn record on a wobbly
# turntable, a loud room) and prints one table with both halves side by side.
# Environment: BUILD (default build/release), SEED (default 7), HOLDOUT (percent of files kept
# out, default 15), THREADS (indexing threads, default all cores), JOBS (parallel variant jobs,
# default 4), KEEP=1 keeps the working folder, WORK=<folder> uses and keeps that working folder:
# an index and clips already in it are reused (only the queries run again, e.g. to compare two
# builds on the same clips), REINDEX=1 indexes again with BUILD all the same.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/split_music.sh"

tool_packages=(espeak-ng)  # voices for the room's babble
music_packages=(wesnoth-1.16-music warzone2100-music singularity-music hyperrogue-music drascula-music
                colobot-common-sounds planetblupi-music-ogg supertux-data fretsonfire-songs-muldjord
                fretsonfire-songs-sectoid)

if [ "${1:-}" = "--fetch-music" ]; then
    dest="${2:?usage: $0 --fetch-music <folder>}"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${music_packages[@]}" "${tool_packages[@]}" >/dev/null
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

music="$(cd "${1:?usage: $0 <music folder> [clips per half]}" && pwd)"
clips="${2:-200}"
build="${BUILD:-$here/build/release}"
tool="$(cd "$(dirname "$build/bench/fingerprint_tool")" && pwd)/fingerprint_tool"
seed="${SEED:-7}"
holdout="${HOLDOUT:-15}"
jobs="${JOBS:-4}"
[ -x "$tool" ] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 1; }
command -v sox >/dev/null || { echo "missing sox (scripts/install-deps.sh)" >&2; exit 1; }
sox -h 2>&1 | grep -q 'mp3' || { echo "sox cannot write MP3 (libsox-fmt-mp3)" >&2; exit 1; }
command -v espeak-ng >/dev/null || { echo "missing espeak-ng ($0 --fetch-music installs it)" >&2; exit 1; }

if [ -n "${WORK:-}" ]; then
    work="$(mkdir -p "$WORK" && cd "$WORK" && pwd)"
else
    work="$(mktemp -d /tmp/groovra-recognition.XXXXXX)"
    [ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
fi
# What the split and the clips depend on: a kept folder made otherwise starts again.
params="music=$music clips=$clips seed=$seed holdout=$holdout"
if [ "$(cat "$work/params" 2>/dev/null)" != "$params" ]; then
    if [ -e "$work/params" ]; then
        echo "$work was made with other settings ($(cat "$work/params")): starting it again" >&2
        rm -rf "${work:?}"/*
    elif [ -n "$(ls -A "$work")" ]; then
        echo "$work is not empty and not a working folder of this benchmark" >&2; exit 1
    fi
    echo "$params" > "$work/params"
fi
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# 1. Split the folder: most files make the catalogue, the rest is music it does not hold.
if [ ! -s "$work/catalogue.txt" ]; then
    split_music "$tool" "$music" "$work" "$seed" "$holdout"
    "$tool" list "$work/catalogue" > "$work/catalogue.tmp"
    # Halves by file, so that B's recordings are not the ones the engine was tuned on.
    shuf --random-source=<(yes "$seed") "$work/catalogue.tmp" |
        awk -v a="$work/catalogue.A.txt" -v b="$work/catalogue.B.txt" '{ print > (NR % 2 ? a : b) }'
    mv "$work/catalogue.tmp" "$work/catalogue.txt"
fi

# 2. Index the catalogue on all cores.
if [ "${REINDEX:-0}" = 1 ] || [ ! -s "$work/index/fingerprints.idx" ] || [ ! -s "$work/index.log" ]; then
    rm -rf "$work/index"
    echo "indexing $(wc -l < "$work/catalogue.txt") files..." >&2
    "$tool" index "$work/catalogue" "$work/index" ${THREADS:-} > "$work/index.tmp"
    mv "$work/index.tmp" "$work/index.log"
    cat "$work/index.log" >&2
    indexed="indexing"
else
    indexed="indexing (an earlier run's, reused)"
fi

# 3. Clips: clean ones from each half of the catalogue, and ones from the held-back files.
# Blends take their other record from a clip of another file.
variants=(white10 white5 white0 pink10 pink5 pink0 pink-3 speed0.94 speed0.97 speed1.03 speed1.06 speed0.955 speed1.045
          phone mp3-64k reverb eq blend6 blend3 blend0 vinyl room)
variant_seconds=0
if [ ! -e "$work/clips.done" ]; then
    t0=$(date +%s)
    rm -rf "$work/clips" "$work/tmp" "$work"/*.tsv
    "$tool" cut "$work/catalogue.A.txt" "$work/clips/A/clean" "$clips" 10 "$seed" > "$work/clean.A.tsv"
    "$tool" cut "$work/catalogue.B.txt" "$work/clips/B/clean" "$clips" 10 "$((seed + 1))" > "$work/clean.B.tsv"
    "$tool" cut "$work/outside.txt" "$work/clips/outside" "$((clips * 2))" 10 "$((seed + 2))" > "$work/outside.tsv"
    head -n "$clips" "$work/outside.tsv" > "$work/outside.A.tsv"
    tail -n +"$((clips + 1))" "$work/outside.tsv" > "$work/outside.B.tsv"
    "$tool" cut "$work/catalogue.txt" "$work/clips/partners" "$((clips * 2))" 10 "$((seed + 3))" > "$work/partners.tsv"

    # The room's babble: seven talkers (espeak-ng voices at their own speed and pitch, reading
    # shuffled lines of a licence) overlapping, 150 s of it; each clip takes its own stretch.
    mkdir -p "$work/tmp"
    voices=(en+m1 en+f2 en-us+m3 en+f4 en-gb-scotland+m5 en-us+f3 en-gb-x-rp+m7)
    talkers=()
    for t in "${!voices[@]}"; do
        shuf --random-source=<(yes "$((seed + t))") /usr/share/common-licenses/GPL-3 | tr -s ' \n' ' ' | cut -c 1-4000 > "$work/tmp/talker$t.txt"
        espeak-ng -v "${voices[$t]}" -s $((130 + 10 * t)) -p $((25 + 8 * t)) -w "$work/tmp/talker$t-raw.wav" -f "$work/tmp/talker$t.txt"
        sox -R "$work/tmp/talker$t-raw.wav" "$work/tmp/talker$t.wav" trim "$((3 * t))" 150 norm -3
        talkers+=("$work/tmp/talker$t.wav")
    done
    sox -R -m "${talkers[@]}" "$work/babble.wav"
    rm -f "$work"/tmp/talker*

    # 4. Variants, a job a clip: "<clip>\t<source>\t<other record>\t<seed>\t<other record's clip>".
    for h in A B; do
        awk -F'\t' -v h="$h" -v n="$clips" -v seed="$seed" '
            NR == FNR { pclip[FNR - 1] = $1; psrc[FNR - 1] = $2; np = FNR; next }
            {
                k = FNR - 1 + (h == "B" ? n : 0); j = k % np
                for (tries = 0; psrc[j] == $2 && tries < np; tries++) j = (j + 1) % np
                printf "%s\t%s\t%s\t%d\t%s\n", $1, $2, psrc[j], seed * 100000 + k, pclip[j]
            }' "$work/partners.tsv" "$work/clean.$h.tsv" > "$work/jobs.$h.tsv"
        for v in "${variants[@]}"; do mkdir -p "$work/clips/$h/$v"; done
    done
    cat > "$work/variants.sh" <<'SH'
#!/usr/bin/env bash
# "<clip>\t<seed>\t<other record's clip>" <work folder> <fingerprint_tool>: writes every variant of one clip.
set -euo pipefail
IFS=$'\t' read -r clip cseed partner <<< "$1"
work="$2"; tool="$3"; name="$(basename "$clip" .wav)"
out="$(dirname "$(dirname "$clip")")"
tmp="$work/tmp/$(basename "$out")-$name"; mkdir -p "$tmp"
sox() { command sox -R "$@"; }  # -R: the same noise every run
rms() { sox "$1" -n stat 2>&1 | awk '/RMS[ ]+amplitude/ {print $3}'; }
# The gain that puts a sound of RMS $2 at $3 dB below one of RMS $1, both halved so that the
# sum stays below full scale. Levels are RMS, not loudness.
gain() { awk -v s="$1" -v n="$2" -v db="$3" 'BEGIN { printf "%.6f", 0.5 * s / (n * 10 ^ (db / 20)) }'; }
rate=$(soxi -r "$clip"); dur=$(soxi -D "$clip")
s=$(rms "$clip")
for colour in white pink; do
    noise="$tmp/$colour.wav"
    sox -n -r "$rate" -c 1 "$noise" synth "$dur" "${colour}noise"
    n=$(rms "$noise")
    snrs="10 5 0"; [ "$colour" = white ] || snrs="10 5 0 -3"
    for snr in $snrs; do
        sox -m -v 0.5 "$clip" -v "$(gain "$s" "$n" "$snr")" "$noise" "$out/$colour$snr/$name.wav"
    done
done
for sp in 0.94 0.97 1.03 1.06 0.955 1.045; do sox "$clip" "$out/speed$sp/$name.wav" speed "$sp"; done
# A phone held up to the speaker: telephone band, a little compression.
sox "$clip" "$out/phone/$name.wav" sinc 300-3400 compand 0.02,0.2 -60,-40,-30,-20,0,-10 -5
sox "$clip" -C 64 "$tmp/clip.mp3" && sox "$tmp/clip.mp3" "$out/mp3-64k/$name.wav"
sox "$clip" "$out/reverb/$name.wav" reverb 60 50 100
# A DJ mixer's EQ with the lows and highs killed.
sox "$clip" "$out/eq/$name.wav" sinc 150-4000
# Two records in the mix: the other one 6, 3 and 0 dB below this one.
sox "$partner" "$tmp/other.wav" rate "$rate"
p=$(rms "$tmp/other.wav")
for db in 6 3 0; do
    sox -m -v 0.5 "$clip" -v "$(gain "$s" "$p" "$db")" "$tmp/other.wav" "$out/blend$db/$name.wav"
done
# A worn record on a wobbly turntable: wow and flutter, then clicks and pops and rumble
# (below 40 Hz) together 10 dB below the music, half the power each. Floating point, as the
# pops may peak above full scale.
"$tool" wobble "$clip" "$tmp/wobbled.wav" "$cseed"
"$tool" crackle "$tmp/crackle.wav" "$dur" "$rate" "$cseed"
sox -n -r "$rate" -c 1 "$tmp/rumble.wav" synth "$dur" brownnoise sinc 5-40
w=$(rms "$tmp/wobbled.wav")
sox -m -v 0.5 "$tmp/wobbled.wav" -v "$(gain "$w" "$(rms "$tmp/crackle.wav")" 13)" "$tmp/crackle.wav" \
    -v "$(gain "$w" "$(rms "$tmp/rumble.wav")" 13)" "$tmp/rumble.wav" -e floating-point "$out/vinyl/$name.wav"
# A loud room: talk as loud as the music, and the room's reverb on both.
len=$(soxi -D "$work/babble.wav")
at=$(awk -v seed="$cseed" -v len="$len" -v dur="$dur" 'BEGIN { srand(seed); printf "%.3f", rand() * (len - dur - 1) }')
sox "$work/babble.wav" "$tmp/babble.wav" trim "$at" "$dur" rate "$rate"
sox -m -v 0.5 "$clip" -v "$(gain "$s" "$(rms "$tmp/babble.wav")" 0)" "$tmp/babble.wav" "$out/room/$name.wav" reverb 60 50 100
rm -rf "$tmp"
SH
    chmod +x "$work/variants.sh"
    echo "making variants of $((clips * 2)) clips..." >&2
    cut -f1,4,5 "$work/jobs.A.tsv" "$work/jobs.B.tsv" | xargs -d '\n' -P "$jobs" -I{} "$work/variants.sh" {} "$work" "$tool" 2> "$work/variants.log" ||
        { tail "$work/variants.log" >&2; exit 1; }
    for h in A B; do
        for v in "${variants[@]}"; do
            awk -F'\t' -v dir="$work/clips/$h/$v/" -v blend="$([[ "$v" == blend* ]] && echo 1 || echo 0)" '{
                n = split($1, part, "/"); printf "%s%s\t%s", dir, part[n], $2
                if (blend) printf "\t%s", $3
                printf "\n"
            }' "$work/jobs.$h.tsv" > "$work/$v.$h.tsv"
        done
    done
    variant_seconds=$(( $(date +%s) - t0 ))
    echo "$variant_seconds" > "$work/clips.done"
fi

# 5. Query every clip on one core and print the table.
manifests=()
for v in clean "${variants[@]}" outside; do
    for h in A B; do
        # Two records as loud as each other: right when both are the first two candidates.
        manifests+=("$v.$h=$work/$v.$h.tsv$([ "$v" = blend0 ] && echo "=both" || true)")
    done
done
echo "querying..." >&2
t0=$(date +%s)
taskset -c "$(( $(nproc) - 1 ))" "$tool" query "$work/index" "${manifests[@]}" > "$work/query.log"
query_seconds=$(( $(date +%s) - t0 ))
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' "$2"; }
echo "Recognition benchmark: $(wc -l < "$work/catalogue.txt") catalogue files ($(field catalogue_hours "$work/index.log") h), $(wc -l < "$work/outside.txt") files held out"
echo "halves: A (to tune on) $(wc -l < "$work/catalogue.A.txt") files, B (to report) $(wc -l < "$work/catalogue.B.txt") files; $clips clips of 10 s per half and variant, and $clips outside clips per half"
echo "right: the clip's record first (blend0: both records the first two; outside: no match); wrong: names a record"
echo "not playing; miss: no match; 2nd: the other record of a blend second. Blends leave the rest to the other record."
echo
awk '
    NR == 1 { next }
    $1 ~ /\.[AB]$/ {
        v = substr($1, 1, length($1) - 2); h = substr($1, length($1))
        if (!(v in seen)) { seen[v] = 1; order[++n] = v }
        row[v, h] = sprintf("%6s %6s %6s %5s %6s %6s", $3, $4, $5, $6, $7, $8)
        clips[v, h] = $2
        next
    }
    { tail[++m] = $0 }
    END {
        printf "%-11s | %-41s | %-41s\n", "", "A (tuning)", "B (reported)"
        printf "%-11s | %6s %6s %6s %5s %6s %6s | %6s %6s %6s %5s %6s %6s\n", "variant", "right%", "wrong%", "miss%", "2nd%", "med_ms", "p95_ms", "right%", "wrong%", "miss%", "2nd%", "med_ms", "p95_ms"
        for (i = 1; i <= n; i++) printf "%-11s | %s | %s\n", order[i], row[order[i], "A"], row[order[i], "B"]
        print ""
        for (i = 1; i <= m; i++) print tail[i]
    }' "$work/query.log"
echo
echo "$indexed: $(field speed_x_realtime "$work/index.log")x real time on $(field threads "$work/index.log") threads, $(field per_core_x_realtime "$work/index.log")x per core (CPU time)"
echo "index size: $(field mb_per_hour "$work/index.log") MB per hour of audio on disk; indexing peak RSS $(field peak_rss_mb "$work/index.log") MB"
if [ "$variant_seconds" -gt 0 ]; then echo "making the clips and variants: $variant_seconds s on $jobs jobs"; else echo "clips and variants: reused from $work"; fi
echo "querying: $query_seconds s on one core; med_ms and p95_ms are CPU time of the query on that core"
echo "machine: $(nproc) cores, load average $load_before before, $load_after after"
