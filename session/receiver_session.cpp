/*
 * Holds the program's one receiver (a radio from the factory, a single feed or merged feeds) and
 * the optional network outputs. It answers the AircraftSource queries from whichever receiver
 * exists. Each start method sets started_ before making anything, so every later start is refused,
 * even after stop(). Outputs must be opened before that; each start adds them to its options'
 * listeners.
 */
#include "session/receiver_session.h"

#include "base/log.h"

ReceiverSession::ReceiverSession(RadioFactory makeRadio) : makeRadio_(std::move(makeRadio))
{
    // An empty factory falls back to building a CRadio; a test factory may return null, which
    // leaves radio_ empty.
    if (!makeRadio_)
        makeRadio_ = [](const SampleSource& source, ReceiverOptions options) {
            return std::make_unique<CRadio>(source, std::move(options));
        };
}

ReceiverSession::~ReceiverSession() { stop(); }

bool ReceiverSession::startOutputs(const NetOutputOptions& options, std::string* problem)
{
    if (started_ || outputs_) {
        *problem = "the network outputs are opened before the receiver starts";
        return false;
    }
    auto outputs = std::make_unique<NetOutputs>(options);
    // On failure the new outputs are destroyed here and outputs_ stays null, so the session has
    // none and a later call may try again.
    if (!outputs->start(problem))
        return false;
    outputs_ = std::move(outputs);
    return true;
}

bool ReceiverSession::startRadio(const SampleSource& source, ReceiverOptions options)
{
    if (started_)
        return false;
    started_ = true;
    // A new log file for the new receiver.
    if (!options.log)
        processLog().close();
    if (outputs_)
        options.listeners.push_back(outputs_.get());
    radio_ = makeRadio_(source, std::move(options));
    return true;
}

bool ReceiverSession::startFeed(FeedOptions options, FeedReceiver::StatusHandler onStatus)
{
    if (started_)
        return false;
    started_ = true;
    if (outputs_)
        options.listeners.push_back(outputs_.get());
    feed_ = std::make_unique<FeedReceiver>(std::move(options), std::move(onStatus));
    feed_->start();
    return true;
}

bool ReceiverSession::startFeeds(MergedFeedOptions options, MergedFeeds::StatusHandler onStatus)
{
    if (started_)
        return false;
    started_ = true;
    if (outputs_)
        options.listeners.push_back(outputs_.get());
    feeds_ = std::make_unique<MergedFeeds>(std::move(options), std::move(onStatus));
    feeds_->start();
    return true;
}

void ReceiverSession::stop()
{
    // The receivers are reset first because they report to the outputs; resetting outputs_ last
    // keeps that listener pointer valid while they end.
    radio_.reset();
    feed_.reset();
    feeds_.reset();
    outputs_.reset();
}

const AircraftSource* ReceiverSession::receiving() const
{
    // At most one of the three is set, since started_ allows a single start; the order only
    // decides which is checked first.
    if (feed_)
        return feed_.get();
    if (feeds_)
        return feeds_.get();
    return radio_.get();
}

std::vector<Aircraft> ReceiverSession::aircraftSnapshot() const
{
    const AircraftSource* source = receiving();
    return source ? source->aircraftSnapshot() : std::vector<Aircraft>{};
}

size_t ReceiverSession::aircraftCount() const
{
    const AircraftSource* source = receiving();
    return source ? source->aircraftCount() : 0;
}

SourceStatus ReceiverSession::status() const
{
    const AircraftSource* source = receiving();
    return source ? source->status() : SourceStatus{};
}

std::vector<std::string> ReceiverSession::receiverNames() const
{
    const AircraftSource* source = receiving();
    return source ? source->receiverNames() : std::vector<std::string>{};
}
