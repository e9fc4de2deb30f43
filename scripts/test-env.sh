#!/usr/bin/env bash
# Runs a command inside the environment the tests need: a PulseAudio server with a null
# sink ("gv") and a source over its monitor ("gvin"), a D-Bus session with an unlocked
# gnome-keyring, and an X server (Xvfb). Anything missing is a failure, never a skip.
set -euo pipefail

die() { echo "test-env: $*" >&2; exit 1; }
for tool in pulseaudio pactl paplay dbus-run-session gnome-keyring-daemon Xvfb xvfb-run curl /usr/bin/python3; do
  command -v "$tool" >/dev/null || die "missing $tool (run scripts/install-deps.sh)"
done

if [ "${GROOVRA_TEST_ENV_INNER:-}" != 1 ]; then
  export GROOVRA_TEST_ENV_INNER=1
  # D-Bus session and keyring around everything else; Xvfb around that. -noreset: by default
  # the X server starts over whenever its last client leaves, and refuses a test that connects
  # while it does.
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- "$0" "$@"
fi

printf 'groovra-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 \
  || die "gnome-keyring-daemon did not start"

export XDG_RUNTIME_DIR="$(mktemp -d /tmp/groovra-xdg.XXXXXX)"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
cleanup() {
  pulseaudio --kill >/dev/null 2>&1 || true
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit >/dev/null 2>&1 || die "pulseaudio did not start"
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || die "pulseaudio is not answering"
pactl load-module module-null-sink sink_name=gv >/dev/null || die "cannot load the null sink"
pactl load-module module-remap-source master=gv.monitor source_name=gvin >/dev/null || die "cannot load the monitor source"
export GROOVRA_TEST_SINK=gv GROOVRA_TEST_SOURCE=gvin
# Tests run as root, where the web engine's sandbox cannot start; the program never sets this.
export QTWEBENGINE_DISABLE_SANDBOX=1

"$@"
