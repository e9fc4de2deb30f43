#!/usr/bin/env bash
# The recognition catalogue at 10, 100 and 500 hours.
#
#   bench/catalogue_scale.sh <music folder> [clips per kind]
#
# Splits the folder as recognition.sh does (most files make the catalogue, some groups are held
# out as music it does not hold), indexes the catalogue, cuts 10-second clips at 44.1 kHz of four
# kinds (clean; noisy: pink noise at 0 dB; blended: another record 6 dB down; outside: music the
# catalogue does not hold), then grows the index with synthetic recordings (catalogue_scale grow)
# to each size and measures it in a fresh process (catalogue_scale measure). A query is timed as
# the program pays it: from the samples at 44.1 kHz to the answer, the conversion to 48 kHz and
# the analysis included; each kind's line says where the mean query's CPU time went.
# Environment: BUILD, SEED (7), HOLDOUT (15), HOURS ("10 100 500"), JOBS (4), KEEP=1 keeps the
# working folder, WORK=<folder> uses that working folder and reuses what an earlier run (with
# KEEP=1) prepared there: the split, the clips, the real index (brought up to date) and the grown
# ones (REGROW=1 grows them again). The last
# lines sum up the largest size and the machine's load.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/split_music.sh"
music="${1:?usage: $0 <music folder> [clips per kind]}"
clips="${2:-200}"
build="${BUILD:-$here/build/release}"
tool="$build/bench/fingerprint_tool"
scale="$build/bench/catalogue_scale"
seed="${SEED:-7}"
holdout="${HOLDOUT:-15}"
jobs="${JOBS:-4}"
hours_list="${HOURS:-10 100 500}"
for t in "$tool" "$scale"; do [ -x "$t" ] || { echo "missing $t: build first" >&2; exit 1; }; done
command -v sox >/dev/null || { echo "missing sox (scripts/install-deps.sh)" >&2; exit 1; }

if [ -n "${WORK:-}" ]; then
    work="$WORK"; mkdir -p "$work"
else
    work="$(mktemp -d /tmp/groovra-scale.XXXXXX)"
    [ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
fi
prepared=0; [ -f "$work/prepared.v2" ] && prepared=1
kinds=(clean noisy blended outside)
# The timed step runs on the last of the cores this script was given (e.g. by taskset).
core="$(awk '/^Cpus_allowed_list/ { n = split($2, c, /[,-]/); print c[n] }' /proc/self/status)"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

if [ ! -s "$work/catalogue.txt" ]; then
    split_music "$tool" "$music" "$work" "$seed" "$holdout"
    "$tool" list "$work/catalogue" > "$work/catalogue.txt"
fi

echo "indexing $(wc -l < "$work/catalogue.txt") files..." >&2
"$tool" index "$work/catalogue" "$work/real" > "$work/index.log"
cat "$work/index.log" >&2

if [ "$prepared" = 0 ]; then
    rm -rf "$work/clips" "$work"/*.tsv
    "$tool" cut "$work/catalogue.txt" "$work/clips/cut" "$clips" 10 "$seed" > "$work/cut.tsv"
    "$tool" cut "$work/outside.txt" "$work/clips/cut-outside" "$clips" 10 "$((seed + 1))" > "$work/cut-outside.tsv"
    "$tool" cut "$work/catalogue.txt" "$work/clips/partners" "$clips" 10 "$((seed + 2))" > "$work/partners.tsv"
    for k in "${kinds[@]}"; do mkdir -p "$work/clips/$k"; done
    # "<clip>\t<other record's clip>" per job; every kind at 44.1 kHz, as most capture runs.
    cat > "$work/kinds.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
IFS=$'\t' read -r clip partner <<< "$1"
work="$2"; name="$(basename "$clip" .wav)"
sox() { command sox -R "$@"; }  # the same noise every run
rms() { sox "$1" -n stat 2>&1 | awk '/RMS[ ]+amplitude/ {print $3}'; }
gain() { awk -v s="$1" -v n="$2" -v db="$3" 'BEGIN { printf "%.6f", 0.5 * s / (n * 10 ^ (db / 20)) }'; }
if [ -z "$partner" ]; then sox "$clip" "$work/clips/outside/$name.wav" rate 44100; exit 0; fi
sox "$clip" "$work/clips/clean/$name.wav" rate 44100
dur=$(soxi -D "$clip"); s=$(rms "$clip")
noise="$work/tmp-$name-pink.wav"
sox -n -r 48000 -c 1 "$noise" synth "$dur" pinknoise
sox -m -v 0.5 "$clip" -v "$(gain "$s" "$(rms "$noise")" 0)" "$noise" "$work/clips/noisy/$name.wav" rate 44100
sox -m -v 0.5 "$clip" -v "$(gain "$s" "$(rms "$partner")" 6)" "$partner" "$work/clips/blended/$name.wav" rate 44100
rm -f "$noise"
INNER
    chmod +x "$work/kinds.sh"
    echo "making the kinds of $(wc -l < "$work/cut.tsv") clips..." >&2
    { paste <(cut -f1 "$work/cut.tsv") <(cut -f1 "$work/partners.tsv"); cut -f1 "$work/cut-outside.tsv" | sed 's/$/\t/'; } |
        xargs -d '\n' -P "$jobs" -I{} "$work/kinds.sh" {} "$work"
    for k in clean noisy blended; do
        while IFS=$'\t' read -r clip src; do printf '%s\t%s\n' "$work/clips/$k/$(basename "$clip")" "$src"; done \
            < "$work/cut.tsv" > "$work/$k.tsv"
    done
    while IFS=$'\t' read -r clip src; do printf '%s\t%s\n' "$work/clips/outside/$(basename "$clip")" "$src"; done \
        < "$work/cut-outside.tsv" > "$work/outside.tsv"
    touch "$work/prepared.v2"
fi
manifests=()
for k in "${kinds[@]}"; do manifests+=("$k=$work/$k.tsv"); done

field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' "$2"; }
printf '%-6s %9s %8s %8s %9s %9s %8s %8s %6s %6s %7s %5s\n' hours mb_per_h open_ms rss_open rss_query \
    file_pg p50_ms p95_ms clean noisy blended false
for h in $hours_list; do
    # A grown index is kept for the next run; REGROW=1 grows it again.
    if [ "${REGROW:-0}" = 1 ] || [ ! -s "$work/scaled-$h.idx" ]; then
        "$scale" grow "$work/real/fingerprints.idx" "$work/scaled-$h.idx" "$h" "$seed" > "$work/grow-$h.log"
    fi
    taskset -c "$core" "$scale" measure "$work/scaled-$h.idx" "${manifests[@]}" > "$work/measure-$h.log"
    m="$work/measure-$h.log"
    top() { awk -v v="$1" '$1 == "variant" && $2 == v { print $10 }' "$m"; }
    printf '%-6s %9s %8s %8s %9s %9s %8s %8s %6s %6s %7s %5s\n' "$(field hours "$m")" "$(field mb_per_hour "$m")" \
        "$(field open_ms "$m")" "$(field rss_open_mb "$m")" "$(field rss_1000_mb "$m")" "$(field file_pages_1000_mb "$m")" \
        "$(field query_median_ms "$m")" "$(field query_p95_ms "$m")" "$(top clean)" "$(top noisy)" "$(top blended)" \
        "$(awk '$1 == "variant" && $2 == "outside" { print $8 }' "$m")"
    last="$h"
done
# The measure takes its memory figures after its first 1,000 queries, or after all when fewer.
queried="$(field queries "$work/measure-$last.log")"
[ "$queried" -le 1000 ] || queried=1000
echo "(rss: resident anonymous memory in MB after opening and after $queried queries; file_pg: pages of the mapped index"
echo " resident after $queried queries, which the kernel can drop; query times are CPU time of one core, from the clip's"
echo " samples at 44.1 kHz to the answer; clean/noisy/blended: % named right first; false: outside clips that matched)"
for h in $hours_list; do
    echo
    echo "where a query's CPU time goes at $h hours (mean ms per query; close: share of queries with a close listen):"
    printf '  %-8s %7s %7s %7s %8s %7s %7s %7s %7s %6s\n' kind p50 p95 to48k analysis search second close total close%
    awk '$1 == "variant" {
        for (i = 3; i < NF; i += 2) f[$i] = $(i + 1)
        total = f["to48k_ms"] + f["analysis_ms"] + f["search_ms"] + f["second_ms"] + f["close_ms"]
        printf "  %-8s %7.2f %7.2f %7.2f %8.2f %7.2f %7.2f %7.2f %7.2f %6.0f\n", $2, f["median_ms"], f["p95_ms"], f["to48k_ms"],
            f["analysis_ms"], f["search_ms"], f["second_ms"], f["close_ms"], total, 100 * f["close_share"]
    }' "$work/measure-$h.log"
done
m="$work/measure-$last.log"
printf 'catalogue_scale: hours=%s mb_per_hour=%s rss_mb=%s p50_ms=%s p95_ms=%s noisy=%s blended=%s false=%s\n' "$last" \
    "$(field mb_per_hour "$m")" "$(field rss_1000_mb "$m")" "$(field query_median_ms "$m")" "$(field query_p95_ms "$m")" \
    "$(awk '$1 == "variant" && $2 == "noisy" { print $10 }' "$m")" \
    "$(awk '$1 == "variant" && $2 == "blended" { print $10 }' "$m")" \
    "$(awk '$1 == "variant" && $2 == "outside" { print $8 }' "$m")"
echo "machine: $(nproc) cores, load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after; queries pinned to core $core"
