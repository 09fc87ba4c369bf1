#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program: on the
# RTL-SDR stick when one is attached, else the demo (a simulated sky over an
# offline map). Arguments are passed to aerovane (for example --replay FILE);
# with --replay or --demo among them no stick is looked for.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${AEROVANE_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
for arg in "$@"; do
  case "$arg" in
    --replay*|--demo*) exec "$build/aerovane" "$@" ;;
  esac
done
if "$build/aerovane-cli" sticks >/dev/null 2>&1; then
  exec "$build/aerovane" "$@"
fi
echo "No RTL-SDR stick found: starting the demo (a simulated sky; plug a stick in and run this again to receive real aircraft)..." >&2
exec "$build/aerovane" --demo "$@"
