#!/usr/bin/env bash
# Seeds for fuzz_map_calibration: the shared calibration files.
set -euo pipefail
exec "$(dirname "$0")/copy_seed_files.sh" "$1" "${AEROVANE_TESTDATA:?}/realdata" '*.map'
