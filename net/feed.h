#pragma once
#include "net/feed_parser.h"
#include "pipeline/accept.h"
#include "pipeline/aircraft_source.h"
#include "tracking/aircraft.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Clock;

// Where a feed comes from and how it behaves when the link is lost.
struct FeedOptions {
    std::string host;
    uint16_t port = 30005;
    // The pause before the first attempt to connect again; it doubles with
    // every failed attempt up to the longest pause, and is back at the first
    // once a connection has brought a frame.
    std::chrono::milliseconds firstPause{1000};
    std::chrono::milliseconds longestPause{30000};
    // A connection that brings nothing for this long is closed and made
    // again (a receiver that went away without closing it); 0: never.
    std::chrono::milliseconds silenceLimit{120000};
    // Time for the aircraft table and the background work (nullptr: the
    // process clock).
    Clock* clock = nullptr;
    // What the feed is called in status lines and merged tables (empty:
    // HOST:PORT).
    std::string name;
    // When set, every Mode S frame (7 or 14 bytes, of the length its
    // downlink format asks for) goes here, on the feed's thread, instead of
    // through the feed's own path: feeds merged into one table.
    std::function<void(const FeedFrame&)> onFrame;
    // Told of every accepted message after the table, on the feed's thread.
    // Not owned; must outlive the feed.
    std::vector<MessageListener*> listeners;
};

// "HOST:PORT" or "[v6 address]:PORT" into host and port. False with
// *problem set when it is not one.
bool parseHostPort(const std::string& text, std::string* host, uint16_t* port, std::string* problem);

// Takes Mode S frames from another receiver over TCP (Beast binary or AVR
// text, found from the first bytes) and runs them through the acceptance
// path (parity, address filter, decoder, aircraft table, CPR) with the local
// clock. A thread of its own connects, reads and keeps the table's
// background work going; a lost link is made again after a pause.
class FeedReceiver : public AircraftSource {
public:
    enum class State { Connecting, Connected, Waiting, Stopped };
    // What the feed says about its link, on its thread: "connected to ...",
    // "... lost; trying again in 2 s".
    using StatusHandler = std::function<void(State state, const std::string& text)>;

    explicit FeedReceiver(FeedOptions options, StatusHandler onStatus = {});
    ~FeedReceiver() override;
    FeedReceiver(const FeedReceiver&) = delete;
    FeedReceiver& operator=(const FeedReceiver&) = delete;

    void start();
    // Closes the link and ends the thread; returns once it has ended.
    void stop();

    State state() const { return state_.load(); }
    uint64_t connections() const { return connections_.load(); }
    uint64_t framesRead() const { return frames_.load(); }
    uint64_t framesAccepted() const { return accepted_.load(); }

    std::vector<Aircraft> aircraftSnapshot() const override;
    size_t aircraftCount() const override;
    // Running from start() until stop(), waiting pauses included; the text
    // is the last one the status handler was given.
    SourceStatus status() const override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<State> state_{State::Stopped};
    std::atomic<uint64_t> connections_{0};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> accepted_{0};
    mutable std::mutex statusMutex_;
    std::string statusText_;
};
