#!/usr/bin/env bash
# Seeds for fuzz_decode: the shared frame files in pieces of 40 lines, with
# and without time stamps, and a few edge lines.
set -euo pipefail
out="$1"
data="${AEROVANE_TESTDATA:?}"
mkdir -p "$out"
frames="$data/modes/frames.txt"
[ -f "$frames" ] || { echo "seeds_decode: $frames absent; no seeds" >&2; exit 0; }
split -l 40 -d -a 3 "$frames" "$out/frames_"
if [ -f "$data/modes/corpus/frames.txt" ]; then
  head -n 400 "$data/modes/corpus/frames.txt" | split -l 40 -d -a 3 - "$out/corpus_"
fi
head -n 40 "$frames" | awk '{ printf "%d %s\n", 1700000000000 + NR * 250, $0 }' >"$out/stamped"
head -n 20 "$frames" | tr -d '*;' | tr '\n' '\r' >"$out/bare_cr"
printf '# comment\n\n18446744073709551615 *8D4840D6202CC371C32CE0576098;\n*8D4840D6202CC3;\n' >"$out/edges"
