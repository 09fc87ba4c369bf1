#!/usr/bin/env bash
# Prints the receiver's sensitivity, default and sensitive path side by side
# on the same signals: the fraction of 2000 synthesised extended squitters
# that each path recovers exactly, and the frames it invented (never sent),
# at SNR 0, 3, 6, 9, 12, 15 and 20 dB (noise 3 LSB per I/Q component, 1000
# replies per second). Usage: scripts/sensitivity.sh [SEED...]   (default seed 1;
# one table per seed). Then the CPU per second of signal of both paths, back
# to back on the same signal (busy traffic, and receiver noise alone), and
# their ratio (sensitive / default).
# Uses the benchmark program of the build in AEROVANE_BUILD_DIR (default build/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${AEROVANE_BUILD_DIR:-$root/build}"
bench="$build/bench/aerovane_bench"
if [[ ! -x "$bench" ]]; then
  echo "sensitivity.sh: $bench not found; build the target aerovane_bench first" >&2
  exit 2
fi
seeds=("$@")
[[ ${#seeds[@]} -gt 0 ]] || seeds=(1)
for seed in "${seeds[@]}"; do
  echo "seed $seed"
  printf '%8s  %22s  %22s\n' "" "default" "sensitive"
  printf '%8s  %10s  %10s  %10s  %10s\n' "SNR dB" "recovered" "invented" "recovered" "invented"
  AEROVANE_SENSITIVITY_SEED="$seed" \
    "$bench" --benchmark_filter='BM_Sensitivity/' --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
             { split($1, name, "/"); gsub(/"/, "", name[2]);
               snr = name[2]; path = name[3] + 0;
               if (!(snr in seen)) { seen[snr] = 1; order[++n] = snr }
               rec[snr, path] = 100 * $col["\"recovered\""]; inv[snr, path] = $col["\"invented\""] }
             END { for (k = 1; k <= n; k++) { s = order[k];
                     printf "%8s  %9.1f%%  %10d  %9.1f%%  %10d\n", s, rec[s, 0], inv[s, 0], rec[s, 1], inv[s, 1] } }'
done
echo "CPU per second of signal"
printf '%8s  %12s  %12s  %8s\n' "signal" "default ms" "sensitive ms" "ratio"
"$bench" --benchmark_filter='BM_SensitiveCpuRatio/' --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
           { split($1, name, "/"); signal = name[2] == "0" ? "traffic" : "noise";
             printf "%8s  %12.2f  %12.2f  %8.2f\n", signal, $col["\"default_ms_per_s\""],
                    $col["\"sensitive_ms_per_s\""], $col["\"ratio\""] }'
