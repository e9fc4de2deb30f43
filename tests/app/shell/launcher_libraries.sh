#!/usr/bin/env bash
# The launcher must start without loading the window, web, network or sound libraries: a
# script's `groovra --match-file` pays only for what the match uses.
#   launcher_libraries.sh <launcher>
set -euo pipefail
launcher="${1:?usage: $0 <launcher>}"
loaded="$(ldd "$launcher")"
needed="$(readelf -d "$launcher" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
echo "needs: $(echo $needed)"
bad="$(printf '%s\n' "$loaded" | grep -E 'libQt6(Gui|Widgets|WebEngine|Network|DBus|OpenGL|Svg|WebSockets|WebChannel)|libpulse|libsecret|librtmidi|libxcb|libsqlite' || true)"
if [ -n "$bad" ]; then
    echo "the launcher loads:"; printf '%s\n' "$bad"
    exit 1
fi
printf '%s\n' "$needed" | grep -q '^libQt6Core' || { echo "the launcher does not link Qt Core: wrong file?"; exit 1; }
echo "ok"
