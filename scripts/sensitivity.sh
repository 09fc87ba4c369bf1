#!/usr/bin/env bash
# Prints the receiver's sensitivity: the fraction of 2000 synthesised extended
# squitters that the demodulator and decoder recover exactly at SNR 0, 3, 6,
# 9, 12, 15 and 20 dB (noise 3 LSB per I/Q component, 1000 replies per
# second). Usage: scripts/sensitivity.sh [SEED]   (default seed 1)
# Uses the benchmark program of the build in AEROVANE_BUILD_DIR (default build/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${AEROVANE_BUILD_DIR:-$root/build}"
bench="$build/bench/aerovane_bench"
if [[ ! -x "$bench" ]]; then
  echo "sensitivity.sh: $bench not found; build the target aerovane_bench first" >&2
  exit 2
fi
export AEROVANE_SENSITIVITY_SEED="${1:-1}"
echo "seed $AEROVANE_SENSITIVITY_SEED"
printf '%8s  %10s  %9s\n' "SNR dB" "recovered" "invented"
"$bench" --benchmark_filter='BM_Sensitivity/' --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
           { split($1, name, "/"); gsub(/"/, "", name[2]);
             printf "%8s  %9.1f%%  %9d\n", name[2], 100 * $col["\"recovered\""], $col["\"invented\""] }'
