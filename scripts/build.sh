#!/usr/bin/env bash
# Configures and builds Aerovane into build/ (or $AEROVANE_BUILD_DIR).
# Extra arguments are cmake options (-DAEROVANE_TSAN=ON ...); they are applied
# on every call that gives them, not only on the first configure.
# AEROVANE_JOBS caps the parallel compiles and test runs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${AEROVANE_BUILD_DIR:-$root/build}"
generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Paths below the checkout are hashed relative to it, so another clone of
  # the same sources (CI's) reuses the compiled objects.
  export CCACHE_BASEDIR="$root"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
elif [ "$#" -gt 0 ]; then
  cmake -S "$root" -B "$build" "$@"
fi
cmake --build "$build" --parallel "${AEROVANE_JOBS:-$(nproc)}"
