/*
 * Merges the frames of several feeds into one aircraft table, sending each reply through the
 * acceptance path only once. FrameMerger keys every frame by its bytes in `seen_`, with `order_`
 * listing the same keys by arrival time so that `forget` can drop them once the window has passed.
 * MergedFeeds builds one FeedReceiver per feed, whose `onFrame` offers each frame to the shared
 * merger under that feed's index. A ticker thread runs the merger's background work and works out
 * each feed's rate once a second. `offer` and `background` take the same mutex, so path work,
 * table upkeep and listeners never overlap.
 */
#include "net/feed_merge.h"

#include "base/clock.h"

#include <algorithm>
#include <cstring>

// Lengths are compared first, so memcmp reads only bytes that were copied in; the rest of a Key
// stays zero from `Key{}`.
bool FrameMerger::Key::operator==(const Key& o) const
{
    return length == o.length && std::memcmp(bytes, o.bytes, length) == 0;
}

// The length is mixed into the start value, so a 7-byte key and a 14-byte key with equal leading
// bytes still hash apart.
size_t FrameMerger::KeyHash::operator()(const Key& k) const
{
    // FNV-1a over the frame: the parity bytes at its end already mix well.
    uint64_t h = 1469598103934665603ull ^ k.length;
    for (int i = 0; i < k.length; ++i)
        h = (h ^ k.bytes[i]) * 1099511628211ull;
    return size_t(h);
}

// `path_` takes the address of `clock_`, and `schedule_` takes `path_`'s filter and table, so the
// header must keep `clock_`, `path_` and `schedule_` declared in that order.
FrameMerger::FrameMerger(Clock* clock, std::chrono::milliseconds window)
    : clock_(clock ? *clock : processClock()), window_(uint64_t(window.count())), path_(&clock_),
      schedule_(path_.filter(), path_.aircraft(), clock_)
{
}

// Entries leave from the front while they are at least a window old, or when the clock has gone
// back. With a window of 1000, an entry at 5000 goes at 6000 but stays at 5999.
void FrameMerger::forget(uint64_t now)
{
    while (!order_.empty() && (now < order_.front().first || now - order_.front().first >= window_)) {
        const auto found = seen_.find(order_.front().second);
        // A later copy of the same bytes may have taken the entry over.
        if (found != seen_.end() && found->second.at == order_.front().first)
            seen_.erase(found);
        // An entry that a later reply has refreshed stays in `seen_` here and is erased when that
        // reply's own `order_` entry expires.
        order_.pop_front();
    }
}

FrameMerger::Offer FrameMerger::offer(size_t feed, const FeedFrame& f)
{
    // 2-byte Mode A/C frames are turned away, so only 7- and 14-byte frames fill the window.
    if (f.length != 7 && f.length != 14)
        return Offer::Rejected;
    Key key{};
    std::memcpy(key.bytes, f.bytes, size_t(f.length));
    key.length = uint8_t(f.length);

    // The lock covers `acceptFrame` as well, so listeners are called one at a time whichever
    // feed's thread offers.
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t now = clock_.nowMilliseconds();
    forget(now);
    auto found = seen_.find(key);
    if (found != seen_.end()) {
        Seen& s = found->second;
        auto mine = std::find_if(s.brought.begin(), s.brought.end(),
                                 [feed](const std::pair<uint16_t, uint16_t>& b) { return b.first == feed; });
        if (mine == s.brought.end()) {
            s.brought.emplace_back(uint16_t(feed), 0);
            mine = s.brought.end() - 1;
        }
        // A copy while this feed has brought fewer of these replies than
        // another; a new reply once it brings more than any.
        if (++mine->second <= s.replies) {
            // Copies of a rejected reply only add to the duplicate count; they are not noted as
            // heard.
            if (s.accepted)
                path_.aircraft().noteHeard(s.address, feed, f.level, false);
            duplicates_.fetch_add(1);
            return Offer::Duplicate;
        }
    }

    // Reached for bytes not in the window and for a new reply on an existing entry; in the second
    // case this feed's count has already been raised.
    ModesMessage mm{};
    mm.signalLevel = f.level;
    uint8_t frame[14] = {};
    std::memcpy(frame, f.bytes, size_t(f.length));
    const bool accepted = path_.acceptFrame(frame, &mm) == DecodeResult::Accepted;
    if (found == seen_.end()) {
        Seen s{};
        s.brought.emplace_back(uint16_t(feed), 1);
        found = seen_.emplace(key, std::move(s)).first;
    }
    Seen& s = found->second;
    // Refreshing `at` is what makes `forget` keep the entry until this reply's `order_` entry
    // expires, not the older one.
    s.at = now;
    s.address = mm.address;
    s.accepted = accepted;
    s.replies++;
    // Rejected replies are remembered too, so other feeds' copies of a bad frame come back as
    // Duplicate and are not decoded again.
    order_.emplace_back(now, key);
    if (!accepted)
        return Offer::Rejected;
    accepted_.fetch_add(1);
    path_.aircraft().noteHeard(mm.address, feed, f.level, true);
    return Offer::Accepted;
}

void FrameMerger::background()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Expiry also runs here, so the window shrinks while no frames arrive.
    forget(clock_.nowMilliseconds());
    schedule_.step();
}

size_t FrameMerger::remembered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
}

// ---------------------------------------------------------------------------

namespace {
std::string hostPort(const FeedOptions& o)
{
    // An IPv6 host gets brackets: host "::1" with port 30005 gives "[::1]:30005".
    return (o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host) + ":" + std::to_string(o.port);
}
} // namespace

MergedFeeds::MergedFeeds(MergedFeedOptions options, StatusHandler onStatus)
    : merger_(options.clock, options.duplicateWindow)
{
    for (MessageListener* l : options.listeners)
        merger_.addListener(*l);
    // Feeds past kMaxMergedFeeds are left out; `named_` is set as soon as there is more than one
    // feed or any feed has a name.
    const size_t count = std::min(options.feeds.size(), kMaxMergedFeeds);
    for (size_t i = 0; i < count; ++i) {
        FeedOptions o = options.feeds[i];
        names_.push_back(o.name.empty() ? hostPort(o) : o.name);
        named_ = named_ || count > 1 || !o.name.empty();
        // Each Feed is on the heap, so the `f` captured below stays valid as `feeds_` grows.
        auto feed = std::make_unique<Feed>();
        Feed* f = feed.get();
        o.clock = options.clock;
        // Listeners are dropped from each feed because the merger calls them once per accepted
        // reply.
        o.listeners.clear();
        o.onFrame = [this, f, i](const FeedFrame& frame) {
            f->frames.fetch_add(1, std::memory_order_relaxed);
            switch (merger_.offer(i, frame)) {
            case FrameMerger::Offer::Accepted:
                f->accepted.fetch_add(1, std::memory_order_relaxed);
                break;
            case FrameMerger::Offer::Duplicate:
                f->duplicates.fetch_add(1, std::memory_order_relaxed);
                break;
            case FrameMerger::Offer::Rejected:
                break;
            }
        };
        FeedReceiver::StatusHandler handler;
        if (onStatus)
            handler = [onStatus, i](FeedReceiver::State s, const std::string& text) { onStatus(i, s, text); };
        feed->receiver = std::make_unique<FeedReceiver>(std::move(o), std::move(handler));
        feeds_.push_back(std::move(feed));
    }
}

MergedFeeds::~MergedFeeds() { stop(); }

void MergedFeeds::start()
{
    // A second start while running does nothing; after stop has joined the ticker, start runs
    // again.
    if (ticker_.joinable())
        return;
    stopping_ = false;
    ticker_ = std::thread([this] { tick(); });
    for (auto& f : feeds_)
        f->receiver->start();
}

void MergedFeeds::stop()
{
    // Receivers stop first, so no feed thread can still be offering frames when the ticker ends;
    // they stop even if the ticker never ran.
    for (auto& f : feeds_)
        f->receiver->stop();
    if (!ticker_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(tickMutex_);
        stopping_ = true;
    }
    tickWake_.notify_all();
    ticker_.join();
}

void MergedFeeds::tick()
{
    auto nextRate = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock<std::mutex> lock(tickMutex_);
    while (!stopping_) {
        // The lock is held only while waiting, so stop can set `stopping_` while background work
        // is going on.
        lock.unlock();
        merger_.background();
        if (std::chrono::steady_clock::now() >= nextRate) {
            // `nextRate` moves on by one second rather than from now, so after a stall each 100 ms
            // pass takes another second's count until it has caught up.
            nextRate += std::chrono::seconds(1);
            for (auto& f : feeds_) {
                const uint64_t frames = f->frames.load(std::memory_order_relaxed);
                f->rate.store(frames - f->lastFrames);
                f->lastFrames = frames;
            }
        }
        lock.lock();
        tickWake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
    }
}

std::vector<MergedFeedState> MergedFeeds::feedStates() const
{
    std::vector<MergedFeedState> states;
    for (size_t i = 0; i < feeds_.size(); ++i) {
        // Each field is loaded on its own, without `tickMutex_`, so the counts of one state may
        // come from slightly different moments.
        const Feed& f = *feeds_[i];
        MergedFeedState s;
        s.name = names_[i];
        s.state = f.receiver->state();
        s.text = f.receiver->status().text;
        s.frames = f.frames.load();
        s.accepted = f.accepted.load();
        s.duplicates = f.duplicates.load();
        s.rate = f.rate.load();
        s.connections = f.receiver->connections();
        states.push_back(std::move(s));
    }
    return states;
}

std::vector<Aircraft> MergedFeeds::aircraftSnapshot() const { return merger_.aircraft().snapshot(); }

size_t MergedFeeds::aircraftCount() const { return merger_.aircraft().count(); }

SourceStatus MergedFeeds::status() const
{
    SourceStatus status;
    for (const MergedFeedState& s : feedStates()) {
        // Running if any feed is not Stopped. The rate is shown only for Connected feeds, for
        // example "a: TEXT, 120 msg/s | b: TEXT".
        status.running = status.running || s.state != FeedReceiver::State::Stopped;
        if (!status.text.empty())
            status.text += " | ";
        status.text += s.name + ": " + s.text;
        if (s.state == FeedReceiver::State::Connected)
            status.text += ", " + std::to_string(s.rate) + " msg/s";
    }
    return status;
}
