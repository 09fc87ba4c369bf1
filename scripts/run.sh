#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program.
# Arguments are passed to aerovane (for example --replay FILE).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${AEROVANE_BUILD_DIR:-$root/build}/aerovane" "$@"
