#!/usr/bin/env bash
# Seeds for fuzz_map_calibration: the shared calibration files.
set -euo pipefail
out="$1"
data="${AEROVANE_TESTDATA:?}"
mkdir -p "$out"
found=0
while IFS= read -r -d '' f; do
  found=1
  cp "$f" "$out/$(echo "$f" | sed "s|^$data/||; s|/|_|g")"
done < <(find "$data/realdata" -name '*.map' -print0 2>/dev/null)
[ "$found" = 1 ] || echo "seeds_map_calibration: no .map files under $data/realdata; no seeds" >&2
