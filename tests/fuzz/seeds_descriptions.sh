#!/usr/bin/env bash
# Seeds for fuzz_descriptions: lines as the DB import writes them.
set -euo pipefail
out="$1"
mkdir -p "$out"
printf '\r\n4CA2D6,B738,Ryanair,Ireland,2016,\r\n40621D,A320,,United Kingdom,,' >"$out/import.csv"
printf '\n3C6444,,,,,\n~ABC,x,y\n,,,,,\nFFFFFF,A,B,C,D,E,F,' >"$out/odd.csv"
