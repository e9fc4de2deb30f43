#!/usr/bin/env bash
# Run time of the whole snapshot mode over a fresh home, offscreen (no display); with --x, on
# the display of the environment instead (e.g. inside scripts/test-env.sh). Prints
# "snapshot: N s"; fails when the run fails or takes 25 s or more.
# Usage: bench/snapshot.sh build/release/groovra [--x]
set -euo pipefail

program=$(realpath "${1:?usage: $0 <program> [--x]}")
work=$(mktemp -d /tmp/groovra-snapshot.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ "${2:-}" != "--x" ]; then unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; fi
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/home/Support"
printf '{"port": %d, "deviceUID": "", "onboarded": true}\n' "$port" >"$work/home/Support/settings.json"

start=$(date +%s%N)
# Root has no web engine sandbox; only tests and benchmarks turn it off.
if ! GROOVRA_HOME="$work/home" QTWEBENGINE_DISABLE_SANDBOX=1 "$program" --snapshot "$work/shots" \
    >/dev/null 2>"$work/err"; then
  cat "$work/err" >&2
  echo "snapshot: the run failed" >&2
  exit 1
fi
took=$(( ($(date +%s%N) - start) / 1000000 ))
printf 'snapshot: %d.%01d s\n' $(( took / 1000 )) $(( took % 1000 / 100 ))
[ "$took" -lt 25000 ] || { echo "snapshot: over 25 s" >&2; exit 1; }
