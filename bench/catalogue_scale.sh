#!/usr/bin/env bash
# The recognition catalogue at 10, 100 and 500 hours.
#
#   bench/catalogue_scale.sh <music folder> [clips per variant]
#
# Splits the folder as recognition.sh does (most files make the catalogue, some groups are held
# out as music it does not hold), indexes the catalogue, cuts 10-second clips (clean, pink noise
# at 0 dB, speed 0.94 and 1.06) and outside clips, then grows the index with synthetic
# recordings (catalogue_scale grow) to each size and measures it in a fresh process
# (catalogue_scale measure). Environment: BUILD, SEED (7), HOLDOUT (15), HOURS ("10 100 500"),
# JOBS (4), KEEP=1 keeps the working folder, WORK=<folder> uses that working folder and reuses
# what an earlier run (with KEEP=1) prepared there: the split, the clips and the real index
# (brought up to date). The last line sums up the largest size.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/bench/split_music.sh"
music="${1:?usage: $0 <music folder> [clips per variant]}"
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
prepared=0; [ -f "$work/prepared" ] && prepared=1
variants=(pink0 speed0.94 speed1.06)

if [ "$prepared" = 0 ]; then
    split_music "$tool" "$music" "$work" "$seed" "$holdout"
    "$tool" list "$work/catalogue" > "$work/catalogue.txt"
fi

echo "indexing $(wc -l < "$work/catalogue.txt") files..." >&2
"$tool" index "$work/catalogue" "$work/real" > "$work/index.log"
cat "$work/index.log" >&2

if [ "$prepared" = 0 ]; then
    "$tool" cut "$work/catalogue.txt" "$work/clips/clean" "$clips" 10 "$seed" > "$work/clean.tsv"
    "$tool" cut "$work/outside.txt" "$work/clips/outside" 400 10 "$((seed + 1))" > "$work/outside.tsv"
    for v in "${variants[@]}"; do mkdir -p "$work/clips/$v"; done
    cat > "$work/variants.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
clip="$1"; work="$2"; name="$(basename "$clip" .wav)"
rms() { sox "$1" -n stat 2>&1 | awk '/RMS[ ]+amplitude/ {print $3}'; }
rate=$(soxi -r "$clip"); dur=$(soxi -D "$clip")
noise="$work/tmp-$name-pink.wav"
sox -n -r "$rate" -c 1 "$noise" synth "$dur" pinknoise
g=$(awk -v s="$(rms "$clip")" -v n="$(rms "$noise")" 'BEGIN { printf "%.6f", 0.5 * s / n }')
sox -m -v 0.5 "$clip" -v "$g" "$noise" "$work/clips/pink0/$name.wav"
rm -f "$noise"
for sp in 0.94 1.06; do sox "$clip" "$work/clips/speed$sp/$name.wav" speed "$sp"; done
INNER
    chmod +x "$work/variants.sh"
    echo "making variants of $(wc -l < "$work/clean.tsv") clips..." >&2
    cut -f1 "$work/clean.tsv" | xargs -P "$jobs" -I{} "$work/variants.sh" {} "$work" 2>/dev/null
    touch "$work/prepared"
fi
manifests=("clean=$work/clean.tsv")
for v in "${variants[@]}"; do
    while IFS=$'\t' read -r clip src; do
        printf '%s\t%s\n' "$work/clips/$v/$(basename "$clip")" "$src"
    done < "$work/clean.tsv" > "$work/$v.tsv"
    manifests+=("$v=$work/$v.tsv")
done
manifests+=("outside=$work/outside.tsv")

field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' "$2"; }
printf '%-6s %9s %11s %8s %9s %9s %10s %8s %8s %6s %6s %6s %6s %5s\n' hours mb_per_h open_ms rss_open rss_1000 \
    file_pg p50_ms p95_ms clean noise0 sp0.94 sp1.06 false limit
for h in $hours_list; do
    "$scale" grow "$work/real/fingerprints.idx" "$work/scaled.idx" "$h" "$seed" > "$work/grow-$h.log"
    "$scale" measure "$work/scaled.idx" "${manifests[@]}" > "$work/measure-$h.log"
    m="$work/measure-$h.log"
    top() { awk -v v="$1" '$1 == "variant" && $2 == v { print $10 }' "$m"; }
    false_matches=$(awk '$1 == "variant" && $2 == "outside" { print $8 }' "$m")
    printf '%-6s %9s %11s %8s %9s %9s %10s %8s %8s %6s %6s %6s %6s %5s\n' "$(field hours "$m")" "$(field mb_per_hour "$m")" \
        "$(field open_ms "$m")" "$(field rss_open_mb "$m")" "$(field rss_1000_mb "$m")" "$(field file_pages_1000_mb "$m")" \
        "$(field query_median_ms "$m")" "$(field query_p95_ms "$m")" "$(top clean)" "$(top pink0)" "$(top speed0.94)" \
        "$(top speed1.06)" "$false_matches" "$(field common_limit "$m")"
    last="$h"
done
echo "(rss: resident anonymous memory in MB after opening and after 1,000 queries; file_pg: pages of the mapped index"
echo " resident after 1,000 queries, which the kernel can drop; query times are CPU time of one core;"
echo " limit: landmarks a hash may have before queries skip it)"
m="$work/measure-$last.log"
printf 'catalogue_scale: hours=%s mb_per_hour=%s open_ms=%s rss_mb=%s p95_ms=%s top1_noise0=%s false=%s\n' "$last" \
    "$(field mb_per_hour "$m")" "$(field open_ms "$m")" "$(field rss_1000_mb "$m")" "$(field query_p95_ms "$m")" \
    "$(awk '$1 == "variant" && $2 == "pink0" { print $10 }' "$m")" \
    "$(awk '$1 == "variant" && $2 == "outside" { print $8 }' "$m")"
