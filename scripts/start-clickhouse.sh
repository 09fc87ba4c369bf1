#!/usr/bin/env bash
# Starts a throw-away ClickHouse server for the tests (Debian's
# clickhouse-server): its data, logs and configuration in FOLDER, listening
# on 127.0.0.1 alone, HTTP on a free port (or --port N) and its native port
# on another. Prints the HTTP URL ("http://127.0.0.1:PORT") once the server
# answers. Without the server installed it says so and exits 0 with nothing
# printed, and the ClickHouse tests skip.
#
#   start-clickhouse.sh [--port N] FOLDER   start (FOLDER is made if missing)
#   start-clickhouse.sh --stop FOLDER       stop the server started there
#
# scripts/test.sh starts one for the whole run in AEROVANE_CLICKHOUSE_URL and
# stops it at the end; the tests that stop and start a server start their own.
set -uo pipefail

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

if [ "${1:-}" = "--stop" ]; then
  dir="${2:?start-clickhouse.sh --stop FOLDER}"
  if [ -f "$dir/clickhouse.pid" ]; then
    pid="$(cat "$dir/clickhouse.pid")"
    kill "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$dir/clickhouse.pid"
  fi
  exit 0
fi

http_port=""
if [ "${1:-}" = "--port" ]; then
  http_port="${2:?--port needs a number}"
  shift 2
fi
dir="${1:?usage: start-clickhouse.sh [--port N] FOLDER | --stop FOLDER}"

server="$(command -v clickhouse-server || true)"
[ -z "$server" ] && [ -x /usr/sbin/clickhouse-server ] && server=/usr/sbin/clickhouse-server
if [ -z "$server" ]; then
  echo "start-clickhouse.sh: clickhouse-server is not installed (scripts/install-deps.sh installs it); ClickHouse tests will skip" >&2
  exit 0
fi

mkdir -p "$dir/data/tmp" "$dir/data/user_files" "$dir/data/format_schemas" "$dir/log"
dir="$(cd "$dir" && pwd)"
[ -n "$http_port" ] || http_port="$(free_port)"
tcp_port="$(free_port)"
cat > "$dir/users.xml" <<'XML'
<?xml version="1.0"?>
<yandex>
  <profiles><default><max_memory_usage>4000000000</max_memory_usage></default></profiles>
  <users>
    <default>
      <password></password>
      <networks><ip>127.0.0.1</ip></networks>
      <profile>default</profile>
      <quota>default</quota>
    </default>
  </users>
  <quotas><default><interval><duration>3600</duration><queries>0</queries><errors>0</errors>
    <result_rows>0</result_rows><read_rows>0</read_rows><execution_time>0</execution_time></interval></default></quotas>
</yandex>
XML
cat > "$dir/config.xml" <<XML
<?xml version="1.0"?>
<yandex>
  <logger>
    <level>warning</level>
    <log>$dir/log/clickhouse-server.log</log>
    <errorlog>$dir/log/clickhouse-server.err.log</errorlog>
    <size>10M</size>
    <count>2</count>
  </logger>
  <listen_host>127.0.0.1</listen_host>
  <http_port>$http_port</http_port>
  <tcp_port>$tcp_port</tcp_port>
  <path>$dir/data/</path>
  <tmp_path>$dir/data/tmp/</tmp_path>
  <user_files_path>$dir/data/user_files/</user_files_path>
  <format_schema_path>$dir/data/format_schemas/</format_schema_path>
  <users_config>$dir/users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <mark_cache_size>268435456</mark_cache_size>
  <max_concurrent_queries>100</max_concurrent_queries>
  <timezone>UTC</timezone>
</yandex>
XML

"$server" --config-file="$dir/config.xml" --pid-file="$dir/clickhouse.pid" >"$dir/log/stdout.log" 2>&1 &
launched=$!
url="http://127.0.0.1:$http_port"
for _ in $(seq 300); do
  if [ "$(curl -s --max-time 1 "$url/ping" 2>/dev/null)" = "Ok." ]; then
    # The server writes its pid file itself; make sure it is there for --stop.
    [ -s "$dir/clickhouse.pid" ] || echo "$launched" > "$dir/clickhouse.pid"
    echo "$url"
    exit 0
  fi
  kill -0 "$launched" 2>/dev/null || break
  sleep 0.1
done
echo "start-clickhouse.sh: the server did not answer on $url; ClickHouse tests will skip (see $dir/log)" >&2
kill "$launched" 2>/dev/null
exit 0
