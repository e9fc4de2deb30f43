#!/usr/bin/env bash
# Runs a command inside the environment the tests need: a PulseAudio server with a null
# sink ("gv") and a source over its monitor ("gvin"), a D-Bus session with an unlocked
# gnome-keyring and the accessibility (AT-SPI) bus, and an X server (Xvfb). Anything missing
# is a failure, never a skip.
# The exit status is the command's own: tearing the environment down only ever reports on
# stderr.
set -euo pipefail

die() { echo "test-env: $*" >&2; exit 1; }
for tool in pulseaudio pactl paplay dbus-run-session dbus-send gnome-keyring-daemon Xvfb curl /usr/bin/python3 \
            /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || die "missing $tool (run scripts/install-deps.sh)"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || die "missing python3-pyatspi (run scripts/install-deps.sh)"

# Waits up to $2 tenths of a second for process $1 to be gone.
wait_gone() {
  local pid=$1 tenths=$2
  for _ in $(seq "$tenths"); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}

if [ "${GROOVRA_TEST_ENV_INNER:-}" != 1 ]; then
  export GROOVRA_TEST_ENV_INNER=1
  # Our own X server rather than xvfb-run: its teardown neither waits for the server nor
  # leaves the command's status alone. -noreset: by default the X server starts over
  # whenever its last client leaves, and refuses a test that connects while it does.
  # -displayfd picks a free display and tells it once the server accepts connections, so
  # a server left over from an earlier run never collides with this one.
  xdir="$(mktemp -d /tmp/groovra-x.XXXXXX)"
  exec {fd}>"$xdir/display"
  Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$xdir/xvfb.log" 2>&1 &
  xpid=$!
  exec {fd}>&-
  for _ in $(seq 100); do [ -s "$xdir/display" ] && break; kill -0 "$xpid" 2>/dev/null || break; sleep 0.1; done
  [ -s "$xdir/display" ] || { cat "$xdir/xvfb.log" >&2; kill "$xpid" 2>/dev/null; rm -rf "$xdir"; die "Xvfb did not start"; }
  export DISPLAY=":$(head -n1 "$xdir/display")"
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  kill "$xpid" 2>/dev/null || true
  wait_gone "$xpid" 50 || { kill -9 "$xpid" 2>/dev/null || true; echo "test-env: Xvfb did not stop in 5 s; killed" >&2; }
  wait "$xpid" 2>/dev/null || true
  rm -rf "$xdir" || echo "test-env: could not remove $xdir" >&2
  exit "$status"
fi

printf 'groovra-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 \
  || die "gnome-keyring-daemon did not start"

export XDG_RUNTIME_DIR="$(mktemp -d /tmp/groovra-xdg.XXXXXX)"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
a11y_pid=""
cleanup() {
  local pid=""
  if [ -n "$a11y_pid" ]; then
    kill "$a11y_pid" 2>/dev/null || true
    if ! wait_gone "$a11y_pid" 50; then
      kill -9 "$a11y_pid" 2>/dev/null || true
      echo "test-env: at-spi-bus-launcher did not stop in 5 s; killed" >&2
    fi
    wait "$a11y_pid" 2>/dev/null || true
  fi
  [ -r "$PULSE_RUNTIME_PATH/pid" ] && pid="$(head -n1 "$PULSE_RUNTIME_PATH/pid" 2>/dev/null || true)"
  pulseaudio --kill >/dev/null 2>&1 || true
  # --kill only asks: the server may still be writing into the runtime folder.
  if [[ "$pid" =~ ^[0-9]+$ ]] && ! wait_gone "$pid" 50; then
    kill -9 "$pid" 2>/dev/null || true
    wait_gone "$pid" 20 || echo "test-env: pulseaudio ($pid) would not stop" >&2
  fi
  for _ in 1 2 3 4 5; do
    rm -rf "$XDG_RUNTIME_DIR" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "test-env: could not remove $XDG_RUNTIME_DIR" >&2
}
pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit >/dev/null 2>&1 || { cleanup; die "pulseaudio did not start"; }
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { cleanup; die "pulseaudio is not answering"; }
pactl load-module module-null-sink sink_name=gv >/dev/null || { cleanup; die "cannot load the null sink"; }
pactl load-module module-remap-source master=gv.monitor source_name=gvin >/dev/null || { cleanup; die "cannot load the monitor source"; }
export GROOVRA_TEST_SINK=gv GROOVRA_TEST_SOURCE=gvin
# The accessibility bus, through which the window tests find controls by role and name. Its
# socket goes under XDG_RUNTIME_DIR (else a fixed path in HOME, shared with other sessions).
# Asking the bus its address would start a second launcher by activation: wait for the name.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$XDG_RUNTIME_DIR/at-spi.log" 2>&1 &
a11y_pid=$!
has_a11y_bus() {
  [[ "$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.a11y.Bus 2>/dev/null)" == *true* ]]
}
for _ in $(seq 100); do has_a11y_bus && break; kill -0 "$a11y_pid" 2>/dev/null || break; sleep 0.1; done
has_a11y_bus || { cat "$XDG_RUNTIME_DIR/at-spi.log" >&2; cleanup; die "the accessibility bus did not start"; }
# Tests run as root, where the web engine's sandbox cannot start; the program never sets this.
export QTWEBENGINE_DISABLE_SANDBOX=1

status=0
"$@" || status=$?
cleanup || true
exit "$status"
