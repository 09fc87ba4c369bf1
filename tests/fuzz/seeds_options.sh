#!/usr/bin/env bash
# Seeds for the option reader: arguments separated by NUL bytes.
set -euo pipefail
out="$1"
mkdir -p "$out"
printf -- '--count\0007\000--rate=2.5\000file' > "$out/good"
printf -- '--seed\000-1\000--big\0009999999999999999999\000--flag=x' > "$out/bad"
printf -- '--text\000\000--count\000 +12\000-h\000--nope' > "$out/mixed"
printf -- '--rate\000nan\000--rate\000inf\00050.03,8.57\000640x480\000--count' > "$out/reals"
