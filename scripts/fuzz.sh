#!/usr/bin/env bash
# Runs every libFuzzer target of a build for longer than the test suite does, over the same
# corpora (new inputs join the build's scratch corpora, as in the suite).
#
#   scripts/fuzz.sh [build folder] [seconds each]      defaults: build/release, 1800
#
# JOBS targets run at once (default: the cores this shell may use). Each target's output, and
# any input that fails, go to <build folder>/fuzz-logs/. Exits non-zero when a target failed.
set -euo pipefail
build="${1:-build/release}"
seconds="${2:-1800}"
jobs="${JOBS:-$(nproc)}"
logs="$(cd "$build" && pwd)/fuzz-logs"
mkdir -p "$logs"

# The commands ctest runs, with this time budget and no cap on inputs.
list="$(ctest --test-dir "$build" -L fuzz --show-only=json-v1 | /usr/bin/python3 -c '
import json, shlex, sys
for t in json.load(sys.stdin)["tests"]:
    cmd = [a for a in t["command"] if not a.startswith(("-max_total_time=", "-runs="))]
    print(t["name"], shlex.join(cmd[:1] + ["-max_total_time=" + sys.argv[1]] + cmd[1:]))
' "$seconds")"
[ -n "$list" ] || { echo "no fuzz targets in $build (configure with GROOVRA_FUZZ=ON and build)" >&2; exit 1; }
echo "$(wc -l <<< "$list") targets, ${seconds} s each, $jobs at a time; logs in $logs"

run_one() {
    local name="${1%% *}" cmd="${1#* }" logs="$2"
    if eval "$cmd -artifact_prefix=$logs/$name-" > "$logs/$name.log" 2>&1; then
        echo "$name: ok, $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$logs/$name.log" | tail -1)"
    else
        echo "$name: FAILED (see $logs/$name.log)"
        return 1
    fi
}
export -f run_one
xargs -d '\n' -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs" <<< "$list"
