#!/usr/bin/env bash
# Seeds for fuzz_basemap: the start of each built-in map data file, whole
# (header and all) and as kind, count and records for the wrapped form.
set -euo pipefail
out="$1"
mkdir -p "$out"
root="$(cd "$(dirname "$0")/../.." && pwd)"
python3 - "$root/resources/basemap" "$out" <<'PY'
import os, struct, sys
src, out = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    if not name.endswith('.bin'):
        continue
    data = open(os.path.join(src, name), 'rb').read()
    kind, count = struct.unpack('<II', data[12:20])
    open(os.path.join(out, name + '.head'), 'wb').write(data[:600])
    open(os.path.join(out, name + '.records'), 'wb').write(bytes([kind - 1]) + struct.pack('<I', 3) + data[28:628])
PY
