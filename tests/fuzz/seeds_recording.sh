#!/usr/bin/env bash
# Seeds for fuzz_recording: short recordings synthesised from the shared
# frames (dense replies, a few SNRs, some overlapping) by the command-line
# tool in $AEROVANE_CLI.
set -euo pipefail
out="$1"
data="${AEROVANE_TESTDATA:?}"
cli="${AEROVANE_CLI:?}"
mkdir -p "$out"
frames="$data/modes/frames.txt"
[ -f "$frames" ] || { echo "seeds_recording: $frames absent; no seeds" >&2; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
split -l 16 -d -a 3 "$frames" "$work/part_"
n=0
for part in "$work"/part_*; do
  n=$((n + 1))
  snr=$(( (n % 4) * 5 + 3 ))
  overlap=0
  [ $((n % 3)) -eq 0 ] && overlap=0.3
  "$cli" synth --out "$out/rec_$n.cu8" --rate 20000 --snr "$snr" --seed "$n" --overlap "$overlap" "$part" >"$work/synth.log" 2>&1 ||
    { cat "$work/synth.log" >&2; exit 1; }
done
