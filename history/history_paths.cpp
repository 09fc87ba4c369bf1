/*
 * Finds the default store's path from the environment, turns a moment typed on a command line into
 * milliseconds since 1970 UTC, and formats such milliseconds as UTC or local text.
 * parseHistoryTime tries the relative form first, then reads an ISO date with two helpers that
 * consume a string_view from the front and leave it as it was when they fail. A time without a
 * zone goes through mktime as local time; one with 'Z' or an offset goes through timegm.
 */
#include "history/history_paths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string defaultHistoryPath()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // Only an absolute XDG_DATA_HOME is used; otherwise $HOME/.local/share, or ./.local/share when
    // HOME is unset or empty.
    if (data && *data == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home && *home ? home : ".") + "/.local/share";
    }
    return folder + "/aerovane/history.db";
}

namespace {

// Exactly n digits; with fewer characters or a non-digit among them, s and *out stay unchanged.
bool readDigits(std::string_view& s, size_t n, int* out)
{
    if (s.size() < n)
        return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    s.remove_prefix(n);
    return true;
}

bool take(std::string_view& s, char c)
{
    if (s.empty() || s[0] != c)
        return false;
    s.remove_prefix(1);
    return true;
}

} // namespace

std::optional<uint64_t> parseHistoryTime(std::string_view text, uint64_t nowMs)
{
    if (text.empty())
        return std::nullopt;
    // Relative: a whole number and one unit.
    {
        size_t digits = 0;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
            ++digits;
        // Exactly one unit letter must follow the digits, so "2026-12-17" falls through to the
        // date form; at most nine digits keep the product far below 2^64.
        if (digits > 0 && digits <= 9 && digits + 1 == text.size()) {
            uint64_t unit = 0;
            switch (text.back()) {
            case 's': unit = 1000; break;
            case 'm': unit = 60000; break;
            case 'h': unit = 3600000; break;
            case 'd': unit = 86400000; break;
            case 'w': unit = 7 * 86400000ull; break;
            default: return std::nullopt;
            }
            const uint64_t back = std::strtoull(std::string(text.substr(0, digits)).c_str(), nullptr, 10) * unit;
            // A span reaching back past 1970 clamps to 0; "2h" at nowMs 10000000 gives 2800000.
            return back > nowMs ? 0 : nowMs - back;
        }
    }
    std::string_view s = text;
    std::tm tm{};
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!readDigits(s, 4, &year) || !take(s, '-') || !readDigits(s, 2, &month) || !take(s, '-') ||
        !readDigits(s, 2, &day))
        return std::nullopt;
    if (!s.empty() && (s[0] == 'T' || s[0] == ' ')) {
        s.remove_prefix(1);
        if (!readDigits(s, 2, &hour) || !take(s, ':') || !readDigits(s, 2, &minute))
            return std::nullopt;
        if (take(s, ':') && !readDigits(s, 2, &second))
            return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970)
        return std::nullopt;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    int64_t seconds;
    if (s.empty()) {
        tm.tm_isdst = -1;
        seconds = int64_t(std::mktime(&tm));
    } else {
        int offset = 0;
        if (!take(s, 'Z')) {
            const bool minus = s[0] == '-';
            if (!take(s, '+') && !take(s, '-'))
                return std::nullopt;
            int oh, om = 0;
            if (!readDigits(s, 2, &oh))
                return std::nullopt;
            // Offset minutes come after a ':' ("+01:00") or when exactly two characters remain
            // ("+0100"); "+01" leaves them 0.
            if (take(s, ':') || (s.size() == 2))
                if (!readDigits(s, 2, &om))
                    return std::nullopt;
            // East of UTC is positive: "10:30+01:00" subtracts 3600 s, giving 09:30Z.
            offset = (oh * 60 + om) * 60 * (minus ? -1 : 1);
        }
        if (!s.empty())
            return std::nullopt;
        seconds = int64_t(timegm(&tm)) - offset;
    }
    // Rejects moments before 1970 once the offset is applied, and mktime's -1.
    if (seconds < 0)
        return std::nullopt;
    return uint64_t(seconds) * 1000;
}

namespace {
std::string format(uint64_t ms, bool utc)
{
    const std::time_t t = std::time_t(ms / 1000);
    std::tm tm{};
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}
} // namespace

std::string isoUtc(uint64_t ms) { return format(ms, true); }
std::string localTimeText(uint64_t ms) { return format(ms, false); }
