#pragma once
#include "net/feed.h"
#include "net/feed_parser.h"
#include "pipeline/accept.h"
#include "pipeline/aircraft_source.h"
#include "pipeline/background.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class Clock;

// One table from the frames of several receivers. A reply that several of
// them heard comes once from each: the first copy goes through the path
// (parity, filter, decoder, table, listeners) and the copies with equal
// bytes from other receivers within the window only add who heard it and
// how strongly. The same bytes again from a receiver that already gave them
// are a new reply (an aircraft repeating itself), whose copies from the
// others are matched to it in turn. Any thread may offer.
class FrameMerger {
public:
    enum class Offer { Accepted, Rejected, Duplicate };

    // Time comes from `clock` (nullptr: the process clock).
    explicit FrameMerger(Clock* clock = nullptr, std::chrono::milliseconds window = std::chrono::milliseconds(1000));
    FrameMerger(const FrameMerger&) = delete;
    FrameMerger& operator=(const FrameMerger&) = delete;

    // Add listeners before frames flow.
    void addListener(MessageListener& listener) { path_.addListener(listener); }

    // Feed number `feed` (below kMaxMergedFeeds) brings frame `f`.
    Offer offer(size_t feed, const FeedFrame& f);
    // The address filter's and the table's periodic work.
    void background();

    const AircraftTable& aircraft() const { return path_.aircraft(); }
    uint64_t duplicates() const { return duplicates_.load(); }
    uint64_t accepted() const { return accepted_.load(); }
    // Copies waiting in the window (for tests of its bound).
    size_t remembered() const;

private:
    struct Key {
        uint8_t bytes[14];
        uint8_t length;
        bool operator==(const Key& o) const;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Seen {
        uint64_t at; // of the latest reply taken
        uint32_t address;
        bool accepted;
        // How often each feed brought these bytes in the window: the replies
        // are as many as the most any feed brought.
        std::vector<std::pair<uint16_t, uint16_t>> brought; // (feed, count)
        uint16_t replies;
    };

    void forget(uint64_t now);

    mutable std::mutex mutex_;
    Clock& clock_;
    uint64_t window_;
    MessagePath path_;
    BackgroundSchedule schedule_;
    std::unordered_map<Key, Seen, KeyHash> seen_;
    std::deque<std::pair<uint64_t, Key>> order_; // oldest first
    std::atomic<uint64_t> duplicates_{0};
    std::atomic<uint64_t> accepted_{0};
};

// What one of the merged feeds does.
struct MergedFeedState {
    std::string name;
    FeedReceiver::State state = FeedReceiver::State::Stopped;
    std::string text;        // its latest word on its link
    uint64_t frames = 0;     // Mode S frames it brought
    uint64_t accepted = 0;   // of them, taken as new replies
    uint64_t duplicates = 0; // of them, copies another feed brought first
    uint64_t rate = 0;       // frames in the last whole second
    uint64_t connections = 0;
};

struct MergedFeedOptions {
    // Each feed connects and reconnects on its own; an empty name is
    // HOST:PORT. At most kMaxMergedFeeds.
    std::vector<FeedOptions> feeds;
    std::chrono::milliseconds duplicateWindow{1000};
    // Time for the table and the window (nullptr: the process clock).
    Clock* clock = nullptr;
    // Told of every accepted message after the table, on a feed's thread,
    // one at a time. Not owned; must outlive the merge.
    std::vector<MessageListener*> listeners;
};

// Several feeds (net/feed) into one FrameMerger: one table, one set of
// listeners, each feed with its own link, pauses and counts.
class MergedFeeds : public AircraftSource {
public:
    // Told of a feed's link, on that feed's thread.
    using StatusHandler = std::function<void(size_t feed, FeedReceiver::State state, const std::string& text)>;

    explicit MergedFeeds(MergedFeedOptions options, StatusHandler onStatus = {});
    ~MergedFeeds() override;
    MergedFeeds(const MergedFeeds&) = delete;
    MergedFeeds& operator=(const MergedFeeds&) = delete;

    void start();
    // Ends every feed; returns once their threads have ended.
    void stop();

    size_t size() const { return feeds_.size(); }
    const std::vector<std::string>& names() const { return names_; }
    FeedReceiver& feed(size_t i) { return *feeds_[i]->receiver; }
    std::vector<MergedFeedState> feedStates() const;
    const FrameMerger& merger() const { return merger_; }

    std::vector<Aircraft> aircraftSnapshot() const override;
    size_t aircraftCount() const override;
    // Running while any feed runs; the text gives each feed's state and
    // rate, "NAME: TEXT, N msg/s", joined by " | " (a feed's own text may hold "; ").
    SourceStatus status() const override;
    // The feeds' names when there are several or they were named.
    std::vector<std::string> receiverNames() const override { return named_ ? names_ : std::vector<std::string>{}; }

private:
    struct Feed {
        std::unique_ptr<FeedReceiver> receiver;
        std::atomic<uint64_t> frames{0}, accepted{0}, duplicates{0}, rate{0};
        uint64_t lastFrames = 0; // the ticker's
    };
    void tick();

    FrameMerger merger_;
    std::vector<std::string> names_;
    bool named_ = false;
    std::vector<std::unique_ptr<Feed>> feeds_;
    std::thread ticker_;
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    bool stopping_ = false;
};
