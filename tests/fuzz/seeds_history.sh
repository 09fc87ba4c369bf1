#!/usr/bin/env bash
# Seeds for the history's readers: command-line times ('t' and the text) and
# small stores ('s' and the file) made with the sqlite3 tool in the store's
# own schema.
set -euo pipefail
out="$1"
mkdir -p "$out"
printf 't2h' > "$out/relative"
printf 't2026-12-17T10:30:15+01:00' > "$out/iso"
printf 't2026-12-17 10:30' > "$out/local"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sqlite3 "$work/h.db" <<'SQL'
PRAGMA application_id=1096173651;
CREATE TABLE flights(address INTEGER NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,
  callsigns TEXT NOT NULL, squawks TEXT NOT NULL, first_lat INTEGER, first_lon INTEGER, last_lat INTEGER,
  last_lon INTEGER, min_alt INTEGER, max_alt INTEGER, messages INTEGER NOT NULL, max_distance REAL,
  PRIMARY KEY(address, first_seen)) WITHOUT ROWID;
CREATE INDEX flights_by_first_seen ON flights(first_seen, last_seen);
CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE positions(address INTEGER NOT NULL, time INTEGER NOT NULL, lat INTEGER NOT NULL, lon INTEGER NOT NULL,
  alt INTEGER, PRIMARY KEY(address, time)) WITHOUT ROWID;
CREATE INDEX positions_by_time ON positions(time);
CREATE TABLE minutes(minute INTEGER PRIMARY KEY, messages INTEGER NOT NULL, by_df BLOB NOT NULL,
  aircraft INTEGER NOT NULL, positions INTEGER NOT NULL, signal BLOB NOT NULL);
CREATE TABLE coverage(minute INTEGER NOT NULL, sector INTEGER NOT NULL, band INTEGER NOT NULL, range REAL NOT NULL,
  lat INTEGER NOT NULL, lon INTEGER NOT NULL, PRIMARY KEY(minute, sector, band)) WITHOUT ROWID;
INSERT INTO flights VALUES(5022422, 1000, 5000, 'EIN12A', '7000', 51000000, 0, 52000000, 1000000, 1000, 30000, 40, 1234.5);
INSERT INTO meta VALUES('longest_flight_ms', 4000);
INSERT INTO positions VALUES(5022422, 1000, 51000000, 0, 1000);
INSERT INTO minutes VALUES(0, 40, x'0102', 1, 1, x'03');
INSERT INTO coverage VALUES(0, 3, 1, 5000.0, 51000000, 0);
SQL
{ printf 's'; cat "$work/h.db"; } > "$out/store"
