#!/usr/bin/env bash
# The windows see the Station through its view and its operations: no file under src/app
# includes a header of the chat or streaming services (a change there would rebuild a
# window), and none reaches the Station's services, settings store, set log, MIDI or OBS
# link directly. Lists every offending line and fails when there is one.
set -uo pipefail
app="${1:-$(dirname "$0")/../src/app}"
includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(chat|streaming)/' "$app" \
    --include='*.h' --include='*.cpp')
reaches=$(grep -rnE '(\.|->)(services|store|setlog|midi|obs)\(\)' "$app" \
    --include='*.h' --include='*.cpp')
status=0
if [ -n "$includes" ]; then
    echo "$includes"
    echo "A window includes a chat or streaming header; give it what it needs through the Station's view or an operation." >&2
    status=1
fi
if [ -n "$reaches" ]; then
    echo "$reaches"
    echo "A window reaches into the Station's services; read the view or call a named operation." >&2
    status=1
fi
exit $status
