/*
 * Forwards the core's status lines, view modes, message boxes and end notices to the ReceiverHost
 * held in an atomic pointer, with a standard-error host as the fallback. hostStatusLine drops
 * indexes outside 0 to 15 and cuts text to 159 code points before it reaches the host.
 */
#include "base/host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {
StderrHost stderrHost;
std::atomic<ReceiverHost*> installedHost{nullptr};

// Cuts a UTF-8 text to at most n code points.
std::string cutCodePoints(const std::string& s, size_t n)
{
    // Counts lead bytes, those not of the form 10xxxxxx, and cuts before lead number n+1: n 2 on
    // "aéb" keeps "aé", three bytes.
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n)
                return s.substr(0, i);
            ++count;
        }
    }
    return s;
}
} // namespace

namespace {
std::string withoutLineEnd(const std::string& s)
{
    return !s.empty() && s.back() == '\n' ? s.substr(0, s.size() - 1) : s;
}
} // namespace

void StderrHost::setStatusLine(int, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The index is ignored; the line is kept without its final newline so messageBox can compare
    // boxes against it.
    lastLine_ = withoutLineEnd(text);
    std::fprintf(stderr, "%s\n", lastLine_.c_str());
    std::fflush(stderr);
}

void StderrHost::setViewMode(int) {}

void StderrHost::messageBox(const std::string& text, const std::string& caption, MessageIcon)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string body = withoutLineEnd(text);
    if (body == lastLine_)
        return;
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), body.c_str());
    std::fflush(stderr);
}

ReceiverHost* setReceiverHost(ReceiverHost* host)
{
    return installedHost.exchange(host, std::memory_order_acq_rel);
}

ReceiverHost& receiverHost()
{
    ReceiverHost* h = installedHost.load(std::memory_order_acquire);
    return h ? *h : stderrHost;
}

void hostStatusLine(int index, const std::string& text)
{
    if (index < 0 || index >= kRadioStatusLineCount)
        return;
    receiverHost().setStatusLine(index, cutCodePoints(text, kRadioStatusLineChars));
}

void hostViewMode(int mode) { receiverHost().setViewMode(mode); }

void hostMessageBox(const std::string& text, const std::string& caption, MessageIcon icon)
{
    receiverHost().messageBox(text, caption, icon);
}

void hostReceiverEnded(ReceiverEnd end) { receiverHost().receiverEnded(end); }

std::string formatText(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    // The length is measured on a copy, since a pass consumes its va_list; n of 0 or a negative
    // error leaves the result empty.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One extra byte for vsnprintf's terminator, trimmed after.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    return out;
}
