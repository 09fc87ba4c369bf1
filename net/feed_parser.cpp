/*
 * Splits a feed's byte stream into Mode S frames, as Beast binary or as AVR text lines. Each
 * parser is a byte-at-a-time state machine whose state lasts between calls, so a frame split
 * across reads is still put together. FeedParser gives each byte to both parsers until one of them
 * yields a frame, then sends everything after it to that parser alone until reset.
 */
#include "net/feed_parser.h"

#include "base/hex.h"

namespace {

// Beast type bytes '1', '2' and '3' carry 2, 7 and 14 frame bytes; 0 means the byte does not start
// a frame.
int frameBytesOfType(uint8_t type)
{
    switch (type) {
    case '1':
        return 2;
    case '2':
        return 7;
    case '3':
        return 14;
    default:
        return 0;
    }
}

} // namespace

void BeastParser::reset()
{
    state_ = State::Hunt;
    have_ = need_ = 0;
}

void BeastParser::feed(const uint8_t* data, size_t size, const FeedFrameHandler& onFrame)
{
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        switch (state_) {
        case State::Hunt:
            if (b == 0x1a)
                state_ = State::Type;
            else
                ++skipped_;
            break;
        case State::Type: {
            const int bytes = frameBytesOfType(b);
            if (bytes == 0) {
                // An unknown type (or an escaped 0x1a out of step): look for
                // the next frame start.
                ++skipped_;
                // An unknown byte that is itself 0x1a is taken as the start of a new frame.
                state_ = b == 0x1a ? State::Type : State::Hunt;
                break;
            }
            // Six time stamp bytes and a level byte come before the frame: type '3' needs 21
            // bytes, the size of `body_`.
            need_ = 7 + bytes;
            have_ = 0;
            state_ = State::Body;
            break;
        }
        case State::Body:
            // Inside a body a 0x1a must be doubled; the second one is stored once and the body
            // goes on.
            if (b == 0x1a) {
                state_ = State::BodyEscape;
                break;
            }
            body_[have_++] = b;
            break;
        case State::BodyEscape:
            if (b != 0x1a) {
                // A lone 0x1a: the frame was cut short and this begins the next.
                skipped_ += uint64_t(have_);
                const int bytes = frameBytesOfType(b);
                if (bytes == 0) {
                    ++skipped_;
                    state_ = State::Hunt;
                } else {
                    need_ = 7 + bytes;
                    have_ = 0;
                    state_ = State::Body;
                }
                break;
            }
            body_[have_++] = b;
            state_ = State::Body;
            break;
        }
        // Checked after every byte, but a frame can only end in Body, so an open escape holds it
        // back until its pair is resolved.
        if (state_ == State::Body && have_ == need_) {
            FeedFrame frame;
            frame.length = need_ - 7;
            uint64_t ticks = 0;
            // The time stamp is 48 bits, most significant byte first.
            for (int k = 0; k < 6; ++k)
                ticks = (ticks << 8) | body_[k];
            frame.ticks12MHz = ticks;
            frame.level = body_[6];
            for (int k = 0; k < frame.length; ++k)
                frame.bytes[k] = body_[7 + k];
            for (int k = frame.length; k < 14; ++k)
                frame.bytes[k] = 0;
            ++frames_;
            // The state is back at Hunt before the handler runs, so a frame is never reported
            // twice.
            state_ = State::Hunt;
            onFrame(frame);
        }
    }
}

void AvrParser::reset()
{
    length_ = 0;
    overlong_ = false;
}

void AvrParser::endLine(const FeedFrameHandler& onFrame)
{
    const bool wasOverlong = overlong_;
    const int n = length_;
    length_ = 0;
    overlong_ = false;
    // Empty lines, such as the "\n" after a ";" that already ended the line, are passed over
    // without being counted.
    if (n == 0 && !wasOverlong)
        return;
    if (wasOverlong || n < 3 || line_[n - 1] != ';') {
        ++skipped_;
        return;
    }
    int start;
    if (line_[0] == '*')
        start = 1;
    else if (line_[0] == '@')
        start = 13;
    else {
        ++skipped_;
        return;
    }
    // 4, 14 or 28 digits give 2, 7 or 14 bytes. "*" plus 28 digits plus ";" makes n=30 and
    // start=1, so 28 digits. An "@" line with 14 digits has n=28, so 28−1−13=14.
    const int digits = n - 1 - start;
    if (digits != 4 && digits != 14 && digits != 28) {
        ++skipped_;
        return;
    }
    FeedFrame frame;
    frame.length = digits / 2;
    for (int k = 0; k < 14; ++k)
        frame.bytes[k] = 0;
    // Only "@" lines carry the 12-digit time stamp; "*" lines keep a time of 0.
    for (int k = 0; k < (line_[0] == '@' ? 12 : 0); ++k) {
        const int v = hexDigitValue(line_[1 + k]);
        if (v < 0) {
            ++skipped_;
            return;
        }
        frame.ticks12MHz = (frame.ticks12MHz << 4) | uint64_t(v);
    }
    for (int k = 0; k < frame.length; ++k) {
        const int hi = hexDigitValue(line_[start + 2 * k]);
        const int lo = hexDigitValue(line_[start + 2 * k + 1]);
        if (hi < 0 || lo < 0) {
            ++skipped_;
            return;
        }
        frame.bytes[k] = uint8_t(hi << 4 | lo);
    }
    ++frames_;
    onFrame(frame);
}

void AvrParser::feed(const uint8_t* data, size_t size, const FeedFrameHandler& onFrame)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = char(data[i]);
        if (c == '\n' || c == '\r') {
            endLine(onFrame);
            continue;
        }
        // A "*" or "@" starts the line afresh even halfway through, so a cut-off line costs one
        // skip and not the next frame.
        if (c == '*' || c == '@') {
            // A frame start mid-line: what came before was not a frame.
            if (length_ > 0 || overlong_)
                ++skipped_;
            length_ = 0;
            overlong_ = false;
        }
        if (overlong_)
            continue;
        // Once full, the rest of the line is ignored until its end or a new start, and then it is
        // counted as one skipped line.
        if (length_ == kMaxLine) {
            overlong_ = true;
            continue;
        }
        line_[length_++] = c;
        // Some sources end frames with ";" and nothing else before the next.
        if (c == ';')
            endLine(onFrame);
    }
}

void FeedParser::reset()
{
    format_ = Format::Unknown;
    beast_.reset();
    avr_.reset();
}

void FeedParser::feed(const uint8_t* data, size_t size, const FeedFrameHandler& onFrame)
{
    if (format_ == Format::Beast) {
        beast_.feed(data, size, onFrame);
        return;
    }
    if (format_ == Format::Avr) {
        avr_.feed(data, size, onFrame);
        return;
    }
    // Byte by byte until one format has shown a whole frame; that frame is
    // delivered and the rest of the block goes to its parser alone.
    for (size_t i = 0; i < size && format_ == Format::Unknown; ++i) {
        bool found = false;
        FeedFrame first;
        auto note = [&](const FeedFrame& f) {
            found = true;
            first = f;
        };
        beast_.feed(data + i, 1, note);
        if (found) {
            format_ = Format::Beast;
        } else {
            avr_.feed(data + i, 1, note);
            if (found)
                format_ = Format::Avr;
        }
        if (found) {
            onFrame(first);
            // The format is now fixed, so this call goes straight to one parser and recurses only
            // once.
            feed(data + i + 1, size - i - 1, onFrame);
            return;
        }
    }
}

const char* feedFormatName(FeedParser::Format format)
{
    switch (format) {
    case FeedParser::Format::Beast:
        return "Beast";
    case FeedParser::Format::Avr:
        return "AVR";
    default:
        return "unknown";
    }
}
