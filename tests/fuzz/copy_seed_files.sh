#!/usr/bin/env bash
# Copies the files named PATTERN under FOLDER into OUTDIR as seeds, each cut
# to its first BYTES (default: whole), or says there are none.
# Usage: copy_seed_files.sh OUTDIR FOLDER PATTERN [BYTES]
set -euo pipefail
out="$1" folder="$2" pattern="$3" bytes="${4:-}"
mkdir -p "$out"
found=0
while IFS= read -r -d '' f; do
  found=1
  name="$(echo "${f#"$folder"/}" | tr '/' '_')"
  if [ -n "$bytes" ]; then head -c "$bytes" "$f" >"$out/$name"; else cp "$f" "$out/$name"; fi
done < <(find "$folder" -name "$pattern" -print0 2>/dev/null)
[ "$found" = 1 ] || echo "$(basename "$0"): no $pattern files under $folder; no seeds" >&2
