#pragma once
#include <cstdint>
#include <functional>
#include <string>

// /api/history/...: the history store's answers as JSON, read from the
// store at `storePath` (opened read-only for each question).
//   flights?since=T&until=T   the flights seen in the range (default: the last day)
//   track/ADDRESS?since=T     one aircraft's kept positions, oldest first
//   stats?since=T&until=T     the minutes' counts and the coverage cells
// T as the command line takes it (ISO 8601 or 2h, 1d), or milliseconds
// since 1970. `param` gives a query parameter ("" when absent).
struct HistoryAnswer {
    int status = 200;
    std::string body; // JSON
};
HistoryAnswer historyAnswer(const std::string& storePath, const std::string& route,
                            const std::function<std::string(const char*)>& param, uint64_t nowMs);
