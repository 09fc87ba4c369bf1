#!/usr/bin/env bash
# Seeds for the web map's inputs: request paths, texts and addresses.
set -euo pipefail
out="$1"
mkdir -p "$out"
printf 'js/app.js' > "$out/file"
printf '../secret' > "$out/up"
printf 'js/../../secret' > "$out/up-twice"
printf '.hidden/x' > "$out/hidden"
printf 'index.html\000.js' > "$out/nul"
printf 'KLM1023 \001\037"\\\303\251\377' > "$out/text"
printf '[::1]:8080' > "$out/address6"
printf '0.0.0.0:65535' > "$out/address4"
