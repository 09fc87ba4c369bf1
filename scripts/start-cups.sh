#!/usr/bin/env bash
# Starts the CUPS spooler when it is not running and adds the PDF queue the
# print test prints to ("AerovanePDF", the cups-pdf driver writing into
# /var/spool/aerovane-pdf). Needs root for that; without it, and with no
# spooler already running, it says so and the print test skips.
# Prints the queue's output folder on success.
set -uo pipefail
queue="${AEROVANE_PDF_QUEUE:-AerovanePDF}"
out="/var/spool/aerovane-pdf"

running() { lpstat -r 2>/dev/null | grep -q "is running"; }

if ! command -v cupsd >/dev/null 2>&1 || ! command -v lpadmin >/dev/null 2>&1; then
  echo "start-cups.sh: CUPS is not installed (scripts/install-deps.sh installs it); printing tests will skip" >&2
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if running && lpstat -v "$queue" >/dev/null 2>&1; then
    echo "$out"
  else
    echo "start-cups.sh: not root, so no spooler or PDF queue can be set up; printing tests will skip" >&2
  fi
  exit 0
fi

if ! running; then
  cupsd || { echo "start-cups.sh: cupsd did not start; printing tests will skip" >&2; exit 0; }
  for _ in $(seq 50); do running && break; sleep 0.1; done
fi
if ! running; then
  echo "start-cups.sh: the spooler is not answering; printing tests will skip" >&2
  exit 0
fi

if ! lpstat -v "$queue" >/dev/null 2>&1; then
  mkdir -p "$out"
  chmod 1777 "$out"
  # cups-pdf reads a configuration of its own for the queue named in the URI.
  cat > "/etc/cups/cups-pdf-$queue.conf" <<CONF
Out $out
AnonDirName $out
Label 0
TitlePref 1
CONF
  ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd
  if ! lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P "$ppd" -o printer-error-policy=abort-job 2>&1; then
    echo "start-cups.sh: the PDF queue could not be added; printing tests will skip" >&2
    exit 0
  fi
  cupsenable "$queue" 2>/dev/null || true
  cupsaccept "$queue" 2>/dev/null || true
fi
echo "$out"
