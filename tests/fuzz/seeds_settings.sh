#!/usr/bin/env bash
# Seeds for fuzz_settings: settings files as the program writes them, and a
# damaged one (there is no shared settings data).
set -euo pipefail
out="$1"
mkdir -p "$out"
cat >"$out/written.conf" <<'CONF'
[General]
AtlasFolder=/home/user/atlas
AtlasZoom=@ByteArray(dword:0000000b)
ExtraSensitivity=@ByteArray(dword:00000001)
LabelPosition=@ByteArray(dword:00000002)
StartRadio=@ByteArray(dword:00000000)
Startview=@ByteArray(dword:00000001)
CONF
printf '[General]\nAtlasFolder="@ByteArray(x)"\nAtlasZoom=@ByteArray(dword:fffffff)\nStartview=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1)\n' >"$out/odd.conf"
printf '[General\nStartRadio=@ByteArray(dword:00000001\n=\n\\\n' >"$out/damaged.conf"
