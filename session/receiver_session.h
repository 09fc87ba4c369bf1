#pragma once
#include "net/feed.h"
#include "net/feed_merge.h"
#include "net/outputs.h"
#include "pipeline/aircraft_source.h"
#include "pipeline/radio.h"
#include "receiver/samples.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One program run's receiving: the receiver (on the stick, a recording or
// the demo's signal, or a feed from another receiver) and the network
// outputs its accepted messages go out on. It takes one receiver in its
// life: once one has started, starting another is refused, as the stick and
// the log are the process's. The aircraft are read through it as from any
// source. Start and stop it on one thread (the window's); the aircraft and
// the status may be read from any thread while it neither starts nor stops.
class ReceiverSession : public AircraftSource {
public:
    // Makes and starts the receiver on a sample source (a null result: none
    // runs, tests without a stick). Empty: a CRadio.
    using RadioFactory = std::function<std::unique_ptr<CRadio>(const SampleSource& source, ReceiverOptions options)>;

    explicit ReceiverSession(RadioFactory makeRadio = {});
    // Stops what runs (see stop()).
    ~ReceiverSession() override;
    ReceiverSession(const ReceiverSession&) = delete;
    ReceiverSession& operator=(const ReceiverSession&) = delete;

    // Opens the network outputs; the receiver started next tells them of
    // every accepted message. False with *problem set when they cannot
    // listen (the session then has none) or a receiver has started already.
    bool startOutputs(const NetOutputOptions& options, std::string* problem);

    // Starts the receiver on the stick, a recording or a generated signal,
    // with a fresh process log when `options` names no log of its own.
    // False when the session has started a receiver already.
    bool startRadio(const SampleSource& source, ReceiverOptions options = {});
    // Starts taking a feed from another receiver; onStatus is called on the
    // feed's thread. False when the session has started a receiver already.
    bool startFeed(FeedOptions options, FeedReceiver::StatusHandler onStatus = {});

    // Starts taking several feeds into one table (duplicates of a reply
    // heard by several receivers taken once); onStatus is called on the
    // feeds' threads. False when the session has started a receiver already.
    bool startFeeds(MergedFeedOptions options, MergedFeeds::StatusHandler onStatus = {});

    // Stops the receiver (returning once its threads have ended), then the
    // outputs. The session stays started: it takes no other receiver.
    void stop();

    // Whether a receiver has been started (whether or not it still runs).
    bool started() const { return started_; }
    // What runs; null when nothing of the kind does.
    CRadio* radio() const { return radio_.get(); }
    FeedReceiver* feed() const { return feed_.get(); }
    MergedFeeds* feeds() const { return feeds_.get(); }
    NetOutputs* outputs() const { return outputs_.get(); }

    // The running receiver's aircraft; none without one.
    std::vector<Aircraft> aircraftSnapshot() const override;
    std::vector<std::string> receiverNames() const override;
    size_t aircraftCount() const override;
    SourceStatus status() const override;

private:
    const AircraftSource* receiving() const;

    RadioFactory makeRadio_;
    // Declared before the receivers that tell them of messages, so that
    // they outlive them.
    std::unique_ptr<NetOutputs> outputs_;
    std::unique_ptr<CRadio> radio_;
    std::unique_ptr<FeedReceiver> feed_;
    std::unique_ptr<MergedFeeds> feeds_;
    bool started_ = false;
};
