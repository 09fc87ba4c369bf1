#!/usr/bin/env bash
# Seeds for fuzz_json_import: the shared ADS-B Exchange style json files,
# cut to their first 64 KB.
set -euo pipefail
exec "$(dirname "$0")/copy_seed_files.sh" "$1" "${AEROVANE_TESTDATA:?}/realdata/adsbx" '*.json' 65536
