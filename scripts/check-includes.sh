#!/usr/bin/env bash
# Refuses an include that climbs out of its folder ("../"): it would reach a folder the
# staged include roots keep out of sight. Lists every such line and fails when there is one.
set -uo pipefail
root="${1:-$(dirname "$0")/../src}"
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^">]*\.\./' "$root" --include='*.h' --include='*.cpp')
if [ -n "$found" ]; then
    echo "$found"
    echo "An include leaves its folder; include through the folder's declared uses instead." >&2
    exit 1
fi
