#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal
# build, then 20 s of each fuzz target (scripts/fuzz.sh), then the same
# tests built with ThreadSanitizer (the receiver threads
# and the window thread share the aircraft table and the status lines).
# Fails when any test fails or none ran.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${AEROVANE_BUILD_DIR:-$root/build}"
tsan_build="${AEROVANE_TSAN_BUILD_DIR:-$root/build-tsan}"
"$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
# The print test prints through a real spooler: start it and its PDF queue
# (as root; elsewhere that test skips and says why).
"$root/scripts/start-cups.sh" || true
# The history tests write to a real ClickHouse server: a throw-away one for
# this run, found through AEROVANE_CLICKHOUSE_URL (without it they skip and
# say why), stopped when the run ends.
clickhouse_dir="$(mktemp -d /tmp/aerovane-clickhouse.XXXXXX)"
trap '"$root/scripts/start-clickhouse.sh" --stop "$clickhouse_dir"; rm -rf "$clickhouse_dir"' EXIT
clickhouse_url="$("$root/scripts/start-clickhouse.sh" "$clickhouse_dir" || true)"
if [ -n "$clickhouse_url" ]; then
  export AEROVANE_CLICKHOUSE_URL="$clickhouse_url"
fi

"$root/scripts/build.sh"
echo "== Tests =="
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "${AEROVANE_JOBS:-$(nproc)}" --timeout 600
AEROVANE_BUILD_DIR="$build" "$root/scripts/check-package.sh"
# Every parser of outside input under libFuzzer with ASan and UBSan, briefly.
"$root/scripts/fuzz.sh" 20

if [ "${AEROVANE_SKIP_TSAN:-0}" != "1" ]; then
  AEROVANE_BUILD_DIR="$tsan_build" "$root/scripts/build.sh" -DAEROVANE_TSAN=ON -DAEROVANE_BUILD_BENCH=OFF
  echo "== Tests under ThreadSanitizer =="
  ctest --test-dir "$tsan_build" --output-on-failure --no-tests=error --parallel "${AEROVANE_JOBS:-$(nproc)}" --timeout 600
fi
