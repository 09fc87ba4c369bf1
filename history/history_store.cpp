/*
 * Picks a back end from the text: anything not a ClickHouse URL opens as SQLite, while a
 * ClickHouse URL is parsed (a bad one gives nullptr with the parser's message as an Other fault)
 * and is handed the report callback.
 */
#include "history/history_store.h"

#include "history/clickhouse_backend.h"
#include "history/sqlite_backend.h"

std::unique_ptr<HistoryBackend> openHistoryStore(const std::string& where, HistoryStatus* status, bool readOnly,
                                                 std::function<void(const std::string&)> report)
{
    if (!isClickHouseUrl(where))
        return openSqliteHistory(where, status, readOnly);
    ClickHouseOptions options;
    std::string problem;
    if (!parseClickHouseUrl(where, &options, &problem)) {
        *status = {HistoryFault::Other, problem};
        return nullptr;
    }
    options.onReport = std::move(report);
    *status = {};
    return std::make_unique<ClickHouseBackend>(options, readOnly);
}
