/*
 * Each accepted message becomes one line in a shared buffer, under the lock. The buffer goes to
 * the stream once it reaches 65536 bytes, or after every line in line-by-line mode.
 */
#include "cli/message_printer.h"

#include "cli/frame_text.h"
#include "cli/json_output.h"

// The caller must already hold lock.
void MessagePrinter::flushLocked()
{
    out->write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
    if (lineByLine)
        out->flush();
}

void MessagePrinter::onMessage(const ModesMessage& mm)
{
    const int bytes = mm.bitCount == 112 ? 14 : 7;
    std::lock_guard<std::mutex> guard(lock);
    if (json) {
        appendMessageJson(buffer, mm.frame, bytes, DecodeResult::Accepted, mm, detail);
    } else {
        buffer += '*';
        appendFrameHex(buffer, mm.frame, bytes);
        buffer += ';';
    }
    buffer += '\n';
    if (lineByLine || buffer.size() >= (1u << 16))
        flushLocked();
}
