#pragma once
#include "history/history_backend.h"

#include <functional>
#include <memory>
#include <string>

// The store `where` names: "clickhouse://HOST:PORT/DATABASE" for a
// ClickHouse server, anything else an SQLite file. nullptr with *status set
// when it cannot be opened (a wrong URL, a file that is not a store). A
// ClickHouse store is not asked anything until it is used: its writer
// tells `report` (on the writer's thread) of a server that is away and of
// rows it could not keep.
std::unique_ptr<HistoryBackend> openHistoryStore(const std::string& where, HistoryStatus* status, bool readOnly = false,
                                                 std::function<void(const std::string&)> report = {});
