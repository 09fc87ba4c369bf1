// The history's readers on any input: the first byte chooses. 't': the rest
// is a command-line time (relative or ISO 8601), which must come out at or
// before "now" when relative. Otherwise the bytes are a store file handed
// to the SQLite back end read-only, and every query runs over it: a damaged
// or hostile file may be refused, never crash a reader.
#include "history/history_paths.h"
#include "history/sqlite_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] == 't') {
        const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
        const uint64_t now = 1'797'503'415'000ull;
        const auto t = parseHistoryTime(text, now);
        if (t && !text.empty() && text.back() >= 'a' && text.back() <= 'z' && text.size() < 11 && *t > now)
            std::abort();
        return 0;
    }
    static const std::string path = "/tmp/aerovane-fuzz-history-" + std::to_string(getpid()) + ".db";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    HistoryStatus status;
    if (auto store = openSqliteHistory(path, &status, true)) {
        store->flights({});
        FlightQuery q;
        q.callsign = "EIN12A";
        store->flights(q);
        store->track(0x4CA2D6, 0, kHistoryForever);
        store->positions(0, kHistoryForever);
        store->stats(0, kHistoryForever);
        store->coverage(0, kHistoryForever);
    } else if (status.message.empty()) {
        std::abort(); // a refusal always says why
    }
    std::remove(path.c_str());
    return 0;
}
