#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The store every program uses unless told otherwise: "history.db" in the
// user's data folder ($XDG_DATA_HOME/aerovane, or ~/.local/share/aerovane).
std::string defaultHistoryPath();

// A moment given on a command line, as milliseconds since 1970 UTC:
// relative to `nowMs` ("90s", "30m", "2h", "1d", "1w": that long ago), or
// ISO 8601 ("2026-12-17", "2026-12-17T10:30", "2026-12-17 10:30:15",
// with "Z" or "+01:00" for a zone; without one, local time). Nothing when
// the text is none of these.
std::optional<uint64_t> parseHistoryTime(std::string_view text, uint64_t nowMs);

// "2026-12-17T10:30:15Z" (UTC), and the local "2026-12-17 11:30:15".
std::string isoUtc(uint64_t ms);
std::string localTimeText(uint64_t ms);
