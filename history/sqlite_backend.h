#pragma once
#include "history/history_backend.h"

#include <memory>
#include <string>

// The history in one SQLite file (WAL journal, so that a reader never waits
// for the writer and a killed writer loses only what it had not committed).
// Opening creates the file and its folder when missing; nullptr with
// *status set when the file cannot be opened, is not a history store, or
// (with readOnly) does not exist.
std::unique_ptr<HistoryBackend> openSqliteHistory(const std::string& path, HistoryStatus* status,
                                                  bool readOnly = false);
