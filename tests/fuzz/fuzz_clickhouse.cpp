// What a ClickHouse history reads from outside, on any input; the first
// byte chooses. 'u': the rest is a store address as given on a command line
// or in the settings: when it is taken, it names a host, a port from 1 and a
// database of letters, digits and '_' only (the name goes into statements).
// 'f', 'p': the rest is a server's answer to the flights or positions
// query. 'm': a minutes answer, then (after the first 0x00 0xFF pair) the
// coverage cells. A cut, damaged or hostile answer may give fewer rows,
// never a crash or a read past its end.
#include "history/clickhouse_backend.h"

#include <cctype>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0]) {
    case 'u': {
        ClickHouseOptions o;
        std::string problem;
        if (parseClickHouseUrl(rest, &o, &problem)) {
            if (o.host.empty() || o.port == 0 || o.database.empty())
                std::abort();
            for (char c : o.database)
                if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                    std::abort();
        } else if (problem.empty()) {
            std::abort();
        }
        break;
    }
    case 'f':
        if (clickHouseFlightRows(rest).size() > rest.size())
            std::abort();
        break;
    case 'p':
        if (clickHousePositionRows(rest).size() * 25 > rest.size())
            std::abort(); // a position row is 25 bytes
        break;
    case 'm': {
        const size_t split = rest.find(std::string("\x00\xff", 2));
        const std::string minutes = rest.substr(0, split);
        const std::string cells = split == std::string::npos ? std::string() : rest.substr(split + 2);
        for (const MinuteStatsRow& m : clickHouseMinuteRows(minutes, cells))
            if (m.coverage.size() * 32 > cells.size())
                std::abort(); // a cell row is 32 bytes
        break;
    }
    default:
        break;
    }
    return 0;
}
