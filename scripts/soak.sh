#!/usr/bin/env bash
# Soaks the receiver and the desktop program and prints what they hold over time.
#
#   scripts/soak.sh receiver [HOURS]   (default 24)
#     HOURS of signal through the whole receiver (reader and receiver threads,
#     ring, demodulator, filter, table, background work) on the signal's own
#     clock, as fast as the machine allows: six synthesised recordings of 20 s,
#     40 aircraft each, all different, each followed by 60 s of receiver noise,
#     streamed in turn through a pipe, so that aircraft arrive, fall silent and
#     are removed all day. Prints memory, threads, open files, the table size
#     and the messages accepted for every hour of signal.
#   scripts/soak.sh desktop [MINUTES]  (default 30)
#     The desktop program under Xvfb looping one 60 s recording in real time
#     (aerovane --replay), sampled every minute: memory, threads, open files
#     and processor time; then it must end within 5 s of SIGTERM.
#
# Both end with "flat" (exit 0) or "NOT FLAT" (exit 1): after the first
# sample (start-up), memory may not grow by more than 10% (at least 8 MB),
# and threads and open files may not grow at all.
# Uses the build in AEROVANE_BUILD_DIR (default build/), building what it needs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${AEROVANE_BUILD_DIR:-$root/build}"
data="${AEROVANE_TESTDATA:-$(cd "$root/.." && pwd)/shared/testdata}"
mode="${1:-}"
case "$mode" in
  receiver) amount="${2:-24}" ;;
  desktop) amount="${2:-30}" ;;
  *) echo "Usage: scripts/soak.sh receiver [HOURS] | desktop [MINUTES]" >&2; exit 2 ;;
esac
[[ "$amount" =~ ^[0-9]+$ && "$amount" -gt 0 ]] || { echo "soak.sh: the length must be a positive whole number" >&2; exit 2; }
[ -f "$build/CMakeCache.txt" ] || "$root/scripts/build.sh"
cmake --build "$build" --target aerovane-cli aerovane_soak $([ "$mode" = desktop ] && echo aerovane) >/dev/null

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Recording k: 40 aircraft of their own, 20 s (or SECONDS) of replies.
make_recording() {
  local k="$1" seconds="$2"
  "$build/bench/aerovane_soak" frames "$(printf '%X' $((0x400000 + k * 0x20000)))" 40 >"$work/frames_$k.txt"
  "$build/aerovane-cli" synth --out "$work/rec_$k.cu8" --duration "$seconds" --rate 600 --snr 6:25 \
    --seed "$((k + 1))" "$work/frames_$k.txt" >/dev/null 2>&1
}

# Reads the table on standard input (first column the sample, then RSS MB,
# threads, open files in columns $2..$4 of the fields given) and says whether it is flat.
judge() {
  awk -v rss="$1" -v thr="$2" -v fds="$3" '
    NR == 1 { next }
    NR == 2 { r0 = $rss; t0 = $thr; f0 = $fds; rmax = r0; next }
    { if ($rss > rmax) rmax = $rss; if ($thr != t0) tbad = 1; if ($fds != f0) fbad = 1 }
    END {
      if (NR < 3) { print "too few samples to judge"; exit 1 }
      allowed = r0 * 0.10; if (allowed < 8) allowed = 8
      printf "memory %.1f MB after start-up, at most %.1f MB later; threads %s; open files %s\n",
        r0, rmax, tbad ? "CHANGED" : "steady", fbad ? "CHANGED" : "steady"
      if (rmax - r0 > allowed || tbad || fbad) { print "NOT FLAT"; exit 1 }
      print "flat"
    }'
}

if [ "$mode" = receiver ]; then
  echo "== Receiver soak: $amount hours of signal =="
  for k in 0 1 2 3 4 5; do make_recording "$k" 20; done
  "$build/bench/aerovane_soak" run --hours "$amount" --gap 60 "$work"/rec_*.cu8 | tee "$work/table"
  judge 3 4 5 <"$work/table"
  exit $?
fi

# Desktop: its own settings and a virtual screen.
command -v xvfb-run >/dev/null || { echo "soak.sh: xvfb-run is missing (scripts/install-deps.sh installs xvfb)" >&2; exit 2; }
echo "== Desktop soak: $amount minutes looping a 60 s recording =="
make_recording 0 60
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
cd "$work" # its VKlog.txt
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'echo $$ >"$1"; exec "$2" --replay "$3"' soak \
  "$work/pid" "$build/aerovane" "$work/rec_0.cu8" >"$work/desktop.log" 2>&1 &
runner=$!
for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.1; done
pid="$(cat "$work/pid")"
ticks="$(getconf CLK_TCK)"
printf '%6s %9s %8s %6s %10s\n' "minute" "RSS MB" "threads" "files" "CPU s" | tee "$work/table"
for minute in $(seq 0 "$amount"); do
  [ "$minute" -eq 0 ] && sleep 5 || sleep 60
  kill -0 "$pid" 2>/dev/null || { echo "soak.sh: the program ended early" >&2; cat "$work/desktop.log" >&2; exit 1; }
  rss="$(awk '/^VmRSS:/ { print $2 / 1024 }' "/proc/$pid/status")"
  threads="$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")"
  files="$(ls "/proc/$pid/fd" | wc -l)"
  cpu="$(awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$pid/stat")"
  printf '%6d %9.1f %8d %6d %10.1f\n' "$minute" "$rss" "$threads" "$files" "$cpu" | tee -a "$work/table"
done
start=$(date +%s.%N)
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "soak.sh: still running 5 s after SIGTERM" >&2
  exit 1
fi
wait "$runner" || true
echo "ended $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }') s after SIGTERM"
pid=""
# The sample at minute 0 is start-up: judge from minute 1 on.
sed 2d "$work/table" | judge 2 3 4
