#!/usr/bin/env bash
# Seeds for fuzz_json_import: the shared ADS-B Exchange style json files,
# cut to their first 64 KB.
set -euo pipefail
out="$1"
data="${AEROVANE_TESTDATA:?}"
mkdir -p "$out"
found=0
while IFS= read -r -d '' f; do
  found=1
  head -c 65536 "$f" >"$out/$(basename "$f")"
done < <(find "$data/realdata/adsbx" -name '*.json' -print0 2>/dev/null)
[ "$found" = 1 ] || echo "seeds_json_import: no json files under $data/realdata/adsbx; no seeds" >&2
