#!/usr/bin/env bash
# Installs the Debian 12 packages Aerovane needs to build, run and test,
# skipping those already present. (poppler-utils: the tests turn printed PDF
# pages into pictures with pdftoppm; desktop-file-utils: the package check
# validates the menu entry; dpkg-dev: cpack finds the package's dependencies;
# clang and libclang-rt-14-dev: the fuzz targets, built with libFuzzer;
# xvfb and xauth: the desktop soak runs the program on a virtual screen;
# libasio-dev: the network outputs and feeds; ccache: rebuilds of the
# same sources, in another clone too, reuse what was compiled; python3: the
# tests run the offline map's converter, scripts/basemap/convert.py, on a
# sample. Redoing the offline map's data from its sources also needs npm,
# gmt, gmt-gshhg-low and gmt-gshhg-high: see scripts/basemap/fetch.sh;
# libcpp-httplib-dev: the web map's HTTP server; libjs-leaflet: the web map's
# page draws with it; chromium, chromium-driver and python3-selenium: the web
# map's test in a real headless browser; libsqlite3-dev: the history store's
# database, sqlite3: looking into a store by hand; qt6-charts-dev: the
# desktop program's statistics plots.;
# clickhouse-server, clickhouse-client and curl: the history's ClickHouse back
# end is tested against a real server that scripts/start-clickhouse.sh starts
# and asks whether it answers.)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libqt6opengl6-dev
  librtlsdr-dev libusb-1.0-0-dev
  libjpeg-dev
  libasio-dev
  libsqlite3-dev sqlite3 qt6-charts-dev
  libcpp-httplib-dev libjs-leaflet
  chromium chromium-driver python3-selenium
  cups printer-driver-cups-pdf poppler-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  desktop-file-utils dpkg-dev
  clang libclang-rt-14-dev
  xvfb xauth
  python3
  clickhouse-server clickhouse-client curl
)

# One query for all of them: run.sh passes through here on every start.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '/ install ok installed$/ {print $1}' || true)"
missing=()
for p in "${packages[@]}"; do
  if ! grep -qx "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
