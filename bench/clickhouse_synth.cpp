// Fills a ClickHouse history with synthesised position rows, for measuring
// queries over a store far larger than one receiver makes:
//
//   aerovane_clickhouse_synth clickhouse://HOST:PORT/DATABASE [ROWS] [DAYS]
//
// The tables are the history's own (clickHouseSchema). The rows are made by
// the server itself (INSERT ... SELECT over numbers()), in flights of 500
// points 20 s apart flown by 20000 aircraft, spread evenly over DAYS days
// (default 20) ending at 2026-12-17 00:00 UTC, each a smooth curve with a
// climb; ROWS defaults to 100 million. Says how long it took and what the
// rows take on disk.
#include "history/clickhouse_backend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s clickhouse://HOST:PORT/DATABASE [ROWS] [DAYS]\n", argv[0]);
        return 2;
    }
    ClickHouseOptions options;
    std::string problem;
    if (!parseClickHouseUrl(argv[1], &options, &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    const unsigned long long rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000000ull;
    const unsigned long long days = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20;
    if (rows == 0 || days == 0) {
        std::fprintf(stderr, "ROWS and DAYS are whole numbers above 0\n");
        return 2;
    }
    options.timeout = std::chrono::hours(2);
    ClickHouseClient client(options);
    for (const std::string& statement : clickHouseSchema(options.database)) {
        const ClickHouseAnswer a = client.query(statement);
        if (!a.ok()) {
            std::fprintf(stderr, "%s\n", a.problem().c_str());
            return 1;
        }
    }
    const std::string db = options.database;
    const unsigned long long flights = (rows + 499) / 500;
    const unsigned long long endMs = 1797465600000ull; // 2026-12-17 00:00 UTC
    const unsigned long long spanMs = days * 86400000ull;
    const std::string n = "number", flight = "intDiv(number, 500)", point = "(number % 500)";
    // Flight f starts at endMs - spanMs + f * spanMs / flights; aircraft f % 20000.
    const std::string start = "(" + std::to_string(endMs - spanMs) + " + intDiv(" + flight + " * " +
                              std::to_string(spanMs) + ", " + std::to_string(flights) + "))";
    const std::string heading = "(" + flight + " % 360) * pi() / 180";
    const std::string sql =
        "INSERT INTO " + db +
        ".positions (address, time_ms, lat_e6, lon_e6, has_altitude, altitude_ft) "
        "SELECT toUInt32(4194304 + " + flight + " % 20000), toUInt64(" + start + " + " + point +
        " * 20000), toInt32((47 + (" + flight + " % 97) / 10 + " + point + " * 0.0045 * cos(" + heading +
        ") + 0.02 * sin(" + point + " / 40)) * 1000000), toInt32((2 + (" + flight + " % 89) / 6 + " + point +
        " * 0.0068 * sin(" + heading + ")) * 1000000), toUInt8(" + point + " % 7 != 0), toInt32(least(" + point +
        " * 150, 36000 + (" + flight + " % 9) * 1000)) FROM numbers(" + std::to_string(rows) + ")";
    const auto began = std::chrono::steady_clock::now();
    const ClickHouseAnswer a = client.query(sql);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!a.ok()) {
        std::fprintf(stderr, "%s\n", a.problem().c_str());
        return 1;
    }
    std::printf("%llu rows in %.1f s (%.0f rows/s)\n", rows, seconds, double(rows) / seconds);
    const ClickHouseAnswer parts = client.query(
        "SELECT sum(rows), sum(data_compressed_bytes), sum(data_uncompressed_bytes), count() FROM system.parts "
        "WHERE active AND database = '" + db + "' AND table = 'positions' FORMAT TSV");
    if (parts.ok())
        std::printf("positions table: rows, compressed bytes, uncompressed bytes, parts: %s", parts.body.c_str());
    return 0;
}
