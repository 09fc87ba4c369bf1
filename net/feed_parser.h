#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// One frame read from a feed: 2 (Mode A/C), 7 or 14 bytes.
struct FeedFrame {
    uint8_t bytes[14];
    int length = 0;
    uint64_t ticks12MHz = 0; // Beast only (0 from AVR)
    uint8_t level = 0;       // Beast only
};

using FeedFrameHandler = std::function<void(const FeedFrame&)>;

// Beast binary: 0x1a, type, 6 timestamp bytes, level, frame, with every
// 0x1a inside doubled. Keeps a fixed amount of state whatever it is fed:
// bytes outside a frame are skipped, and a frame broken off by an unescaped
// 0x1a is dropped and the 0x1a starts the next one.
class BeastParser {
public:
    void feed(const uint8_t* data, size_t size, const FeedFrameHandler& onFrame);
    void reset();
    uint64_t framesRead() const { return frames_; }
    uint64_t bytesSkipped() const { return skipped_; }

private:
    enum class State { Hunt, Type, Body, BodyEscape };
    State state_ = State::Hunt;
    uint8_t body_[6 + 1 + 14];
    int need_ = 0;
    int have_ = 0;
    uint64_t frames_ = 0;
    uint64_t skipped_ = 0;
};

// AVR text: "*HEX;" lines (also "@" with a 12-digit time stamp first), any
// line end. Lines that are too long or hold anything else are skipped.
class AvrParser {
public:
    void feed(const uint8_t* data, size_t size, const FeedFrameHandler& onFrame);
    void reset();
    uint64_t framesRead() const { return frames_; }
    uint64_t linesSkipped() const { return skipped_; }

private:
    void endLine(const FeedFrameHandler& onFrame);
    // "@" + 12 time stamp digits + 28 frame digits + ";" is the longest line.
    static constexpr int kMaxLine = 48;
    char line_[kMaxLine];
    int length_ = 0;
    bool overlong_ = false;
    uint64_t frames_ = 0;
    uint64_t skipped_ = 0;
};

// A feed whose format is not known beforehand: both parsers read the first
// bytes, and the first to find a whole frame decides the format for the rest
// of the connection.
class FeedParser {
public:
    enum class Format { Unknown, Beast, Avr };
    void feed(const uint8_t* data, size_t size, const FeedFrameHandler& onFrame);
    // A new connection: the format is found afresh.
    void reset();
    Format format() const { return format_; }

private:
    Format format_ = Format::Unknown;
    BeastParser beast_;
    AvrParser avr_;
};

const char* feedFormatName(FeedParser::Format format);
