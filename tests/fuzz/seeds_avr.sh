#!/usr/bin/env bash
# Seeds for the AVR parser: short and long frames, the time-stamped form,
# Mode A/C, every line end, a broken and an overlong line.
set -euo pipefail
out="$1"
mkdir -p "$out"
printf '*8D4840D6202CC371C32CE0576098;\n*5D4840D6A1B2C3;\r\n' > "$out/frames"
printf '@0000001A2B3C8D4840D6202CC371C32CE0576098;\n*7700;\n' > "$out/timestamped"
printf '*8D4840D6202CC371C32CE05760;\n*%0200d;\n*8d4840d6202cc371c32ce0576098;' 0 > "$out/broken"
