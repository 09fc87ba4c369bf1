#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Fails when any test
# fails or none ran.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${AEROVANE_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --no-tests=error --parallel "$(nproc)" --timeout 600
