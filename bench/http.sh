#!/usr/bin/env bash
# Measures the web server on loopback: requests per second with wrk against a fixed route
# (one request per connection, as the server works), and how long a broadcast takes to
# reach 100 WebSocket clients.
#   bench/http.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_http"
[ -x "$bench" ] || { echo "http.sh: build $bench first (cmake --build $build)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "http.sh: wrk is missing (scripts/install-deps.sh)" >&2; exit 1; }

out="$(mktemp)"
trap 'rm -f "$out"; [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true' EXIT
QT_QPA_PLATFORM=offscreen "$bench" serve 60 >"$out" &
server=$!
for _ in $(seq 100); do grep -q '^port ' "$out" && break; sleep 0.1; done
port="$(sed -n 's/^port //p' "$out")"
[ -n "$port" ] || { echo "http.sh: the server did not start" >&2; exit 1; }

wrk_out="$(wrk -t2 -c32 -d5s "http://127.0.0.1:$port/ping")"
rps="$(awk '/Requests\/sec/ {print $2}' <<<"$wrk_out")"
errors="$(grep -E 'Socket errors|Non-2xx' <<<"$wrk_out" || true)"
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
server=""
echo "http.sh: GET /ping with wrk (2 threads, 32 connections, 5 s): $rps requests/s"
[ -z "$errors" ] || echo "http.sh: $errors"

QT_QPA_PLATFORM=offscreen "$bench" broadcast 100
