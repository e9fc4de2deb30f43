#!/usr/bin/env bash
# Time from starting the program to its panel (the "Groovra" window, no tray) being mapped,
# on an X server of its own with a fresh home each time; prints "launch: median N ms" of 5.
# Usage: bench/app_launch.sh build/release/groovra
set -euo pipefail

program=$(realpath "${1:?usage: $0 <program>}")
runs=5
work=$(mktemp -d /tmp/groovra-launch.XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n' <"$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

times=()
for run in $(seq "$runs"); do
  home="$work/home$run"
  mkdir -p "$home/Support"
  printf '{"port": %d, "deviceUID": "", "onboarded": true}\n' "$(free_port)" >"$home/Support/settings.json"
  start=$(now_ms)
  GROOVRA_HOME="$home" "$program" >/dev/null 2>&1 &
  app_pid=$!
  mapped=
  while [ $(( $(now_ms) - start )) -lt 20000 ]; do
    if xdotool search --all --onlyvisible --pid "$app_pid" --name '^Groovra$' >/dev/null 2>&1; then
      mapped=$(now_ms)
      break
    fi
    sleep 0.01
  done
  kill -TERM "$app_pid"
  wait "$app_pid" || true
  app_pid=
  [ -n "$mapped" ] || { echo "launch: the panel never appeared (run $run)" >&2; exit 1; }
  times+=($(( mapped - start )))
done

median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
echo "launch: runs ${times[*]} ms"
echo "launch: median $median ms"
