#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/fuzz_*.cpp) with clang, ASan and
# UBSan in their own build folder, and runs each for SECONDS (default 60)
# from the seeds kept in tests/fuzz/seeds/<name>/ and those its
# tests/fuzz/seeds_<name>.sh makes (of the shared test data in
# ../shared/testdata or AEROVANE_TESTDATA, where there is some). Prints each target's runs; exits non-zero on any
# crash, leak, time-out or sanitizer report, whose input is kept in
# <build>/fuzz-artifacts. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "fuzz.sh: SECONDS must be a positive whole number" >&2; exit 2; }
build="${AEROVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
export AEROVANE_TESTDATA="${AEROVANE_TESTDATA:-$(cd "$root/.." && pwd)/shared/testdata}"
export QT_QPA_PLATFORM=offscreen

"$root/scripts/install-deps.sh"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DAEROVANE_FUZZ=ON -DAEROVANE_BUILD_TESTS=OFF -DAEROVANE_BUILD_BENCH=OFF
fi
cmake --build "$build" --target aerovane_fuzz --parallel "${AEROVANE_JOBS:-$(nproc)}"
export AEROVANE_CLI="$build/aerovane-cli"

if [ ! -d "$AEROVANE_TESTDATA" ]; then
  echo "fuzz.sh: no test data at $AEROVANE_TESTDATA; targets without seeds of their own start from nothing"
fi
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=()
summary=()
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  name="$(basename "$source" .cpp)"
  short="${name#fuzz_}"
  program="$build/tests/fuzz/$name"
  seeds="$work/seeds-$short"
  corpus="$work/corpus-$short"
  mkdir -p "$seeds" "$corpus"
  # The repository's own seeds (tests/fuzz/seeds/<name>/), then what the
  # target's script makes (of the shared data where there is some).
  if [ -d "$root/tests/fuzz/seeds/$short" ]; then
    cp "$root/tests/fuzz/seeds/$short"/* "$seeds"/
  fi
  if [ -x "$root/tests/fuzz/seeds_$short.sh" ]; then
    "$root/tests/fuzz/seeds_$short.sh" "$seeds" || echo "fuzz.sh: seeds_$short.sh failed; $name starts without its seeds"
  fi
  # Inputs as long as their faults need: a calibration or settings file with
  # one very long line, a whole tile picture, a long json record.
  case "$short" in
    map_calibration|settings) max_len=1048576 ;;
    tile_response|json_import) max_len=262144 ;;
    *) max_len=0 ;; # libFuzzer's own choice
  esac
  length=()
  [ "$max_len" -gt 0 ] && length=(-max_len="$max_len")
  echo "== $name: $seconds s from $(ls "$seeds" | wc -l) seeds =="
  log="$work/$name.log"
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "${length[@]}" \
    -artifact_prefix="$artifacts/$name-" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  # Anything a sanitizer reports counts, even where the run went on.
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: UndefinedBehaviorSanitizer' "$log"; then
    tail -n 60 "$log"
    failed+=("$name")
    summary+=("$(printf '%-24s FAILED (exit %d) after %s runs' "$name" "$status" "${runs:-?}")")
  else
    summary+=("$(printf '%-24s %10s runs, corpus %s' "$name" "${runs:-?}" "$(ls "$corpus" | wc -l)")")
  fi
done

echo "== Fuzzing: $seconds s per target =="
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
