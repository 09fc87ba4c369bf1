/*
 * Turns each heard message into history rows and writes them on a thread of its own. onMessage, on
 * the receiving thread, stamps a HeardMessage, and record() queues it under mutex_ in a bounded
 * vector. Each round, run() swaps that vector out, feeds HistoryAggregator::add(), writes the
 * batch from take() to the back end and takes a pruning step. The aggregator keeps one Track per
 * address (the growing FlightRow plus kept and pending points) and one open minute of counts.
 * flush() and stop() meet run() through the flushRequested_/flushDone_ counters and the
 * stopping_/stopped_ flags.
 */
#include "history/recorder.h"

#include "base/clock.h"
#include "tracking/aircraft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusM = 6371000.0;

// Metres east and north of (lat0, lon0): flat enough over a minute of flight.
void localMetres(double lat0, double lon0, double lat, double lon, double* x, double* y)
{
    *x = (lon - lon0) * kPi / 180 * kEarthRadiusM * std::cos(lat0 * kPi / 180);
    *y = (lat - lat0) * kPi / 180 * kEarthRadiusM;
}

// Distance of (px, py) from the segment (0,0)-(bx, by).
double segmentDistance(double px, double py, double bx, double by)
{
    // t is the point's projection as a fraction of the segment, clamped so that the nearer end is
    // used beyond it; a zero-length segment measures to its start. For (5,5) against (10,0): t =
    // 0.5, distance 5.
    const double len2 = bx * bx + by * by;
    double t = len2 > 0 ? (px * bx + py * by) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - t * bx, py - t * by);
}

void appendWord(std::string& list, const std::string& word)
{
    if (word.empty())
        return;
    // Returns only on a whole-word match, so "BAW12" is still added after "BAW123"; an empty
    // list's single empty word never matches.
    size_t at = 0;
    while (at <= list.size()) {
        const size_t end = std::min(list.find(' ', at), list.size());
        if (list.compare(at, end - at, word) == 0)
            return;
        at = end + 1;
    }
    if (!list.empty())
        list += ' ';
    list += word;
}

} // namespace

HistoryAggregator::HistoryAggregator(HistoryOptions options) : options_(std::move(options))
{
    // Level 0 means no level known and is never counted. Level 128 gives 20*log10(128/255) = -5.99
    // dB, which is bucket 1; -45 dB and weaker fall into the last bucket.
    signalBucket_[0] = 0;
    for (int level = 1; level < 256; ++level) {
        const double db = 20 * std::log10(level / 255.0); // 0 at full scale, below it negative
        const int bucket = int(-db / kHistorySignalBucketDb);
        signalBucket_[level] = uint8_t(std::min(bucket, kHistorySignalBuckets - 1));
    }
}

void HistoryAggregator::startFlight(Track& track, const HeardMessage& m)
{
    track = Track{};
    track.flight.address = m.address;
    track.flight.firstSeenMs = m.timeMs;
    track.flight.lastSeenMs = m.timeMs;
}

void HistoryAggregator::add(const HeardMessage& m)
{
    countMinute(m);
    latest_ = std::max(latest_, m.timeMs);
    // A known address whose last message is older than flightGapMs has its flight closed into
    // closed_, and a new flight starts in the same map entry.
    auto [it, fresh] = tracks_.try_emplace(m.address);
    Track& track = it->second;
    if (fresh) {
        startFlight(track, m);
    } else if (m.timeMs > track.flight.lastSeenMs + options_.flightGapMs) {
        closeFlight(track);
        startFlight(track, m);
    }
    FlightRow& f = track.flight;
    f.lastSeenMs = std::max(f.lastSeenMs, m.timeMs);
    ++f.messages;
    track.dirty = true;
    if (m.hasCallsign) {
        char text[9];
        std::memcpy(text, m.callsign, 8);
        text[8] = 0;
        std::string word(text);
        // Cuts trailing spaces and '_' padding; a callsign of padding only leaves an empty word,
        // which appendWord ignores.
        while (!word.empty() && (word.back() == ' ' || word.back() == '_'))
            word.pop_back();
        appendWord(f.callsigns, word);
    }
    if (m.hasSquawk) {
        char text[8];
        // Takes the low 16 bits as four hex digits, so a value of 0x7700 is stored as "7700".
        std::snprintf(text, sizeof text, "%04x", unsigned(m.squawk) & 0xffffu);
        appendWord(f.squawks, text);
    }
    if (m.hasAltitude) {
        if (!f.hasAltitude) {
            f.hasAltitude = true;
            f.minAltitudeFt = f.maxAltitudeFt = m.altitudeFt;
        }
        f.minAltitudeFt = std::min(f.minAltitudeFt, m.altitudeFt);
        f.maxAltitudeFt = std::max(f.maxAltitudeFt, m.altitudeFt);
    }
    if (m.hasPosition) {
        if (!f.hasPosition) {
            f.hasPosition = true;
            f.firstLat = m.lat;
            f.firstLon = m.lon;
        }
        f.lastLat = m.lat;
        f.lastLon = m.lon;
        // maxDistanceM starts at -1, so the first distance replaces it; without a location it
        // stays -1.
        if (options_.location) {
            const double d = greatCircleDistanceM(options_.location->lat, options_.location->lon, m.lat, m.lon);
            f.maxDistanceM = std::max(f.maxDistanceM, d);
        }
        // The altitude of the position: the flight's latest (position
        // messages carry it, others keep it fresh).
        Point p{m.timeMs, m.lat, m.lon, m.hasAltitude || f.hasAltitude, m.hasAltitude ? m.altitudeFt : 0};
        // Takes the newest pending point's altitude, or the kept point's when nothing is pending.
        if (!m.hasAltitude && f.hasAltitude)
            p.alt = track.pending.empty() ? track.kept.alt : track.pending.back().alt;
        thin(track, p);
    }
}

void HistoryAggregator::resume(const std::vector<FlightRow>& flights)
{
    for (const FlightRow& f : flights) {
        // operator[] adds an empty track for a new address, and a nonzero firstSeenMs marks a
        // track already filled from this list. A resumed track is clean and has no kept point, so
        // it is rewritten only after a new message, and its next position is kept.
        Track& track = tracks_[f.address];
        if (track.flight.firstSeenMs != 0 && track.flight.lastSeenMs >= f.lastSeenMs)
            continue; // one of the address's flights later still
        track = Track{};
        track.flight = f;
        latest_ = std::max(latest_, f.lastSeenMs);
    }
}

bool HistoryAggregator::fits(const Track& track, const Point& p) const
{
    // Positions are made relative to the kept point. Every pending point must lie within
    // kThinToleranceM of the line from it to p and, when all three have altitudes, within
    // kThinAltitudeToleranceFt of the altitude interpolated in time.
    const Point& k = track.kept;
    double bx, by;
    localMetres(k.lat, k.lon, p.lat, p.lon, &bx, &by);
    const double span = double(p.t - k.t);
    for (const Point& q : track.pending) {
        double qx, qy;
        localMetres(k.lat, k.lon, q.lat, q.lon, &qx, &qy);
        if (segmentDistance(qx, qy, bx, by) > kThinToleranceM)
            return false;
        if (q.hasAlt && k.hasAlt && p.hasAlt) {
            const double f = span > 0 ? double(q.t - k.t) / span : 0;
            const double expected = k.alt + f * (p.alt - k.alt);
            if (std::fabs(q.alt - expected) > kThinAltitudeToleranceFt)
                return false;
        }
    }
    return true;
}

void HistoryAggregator::keep(Track& track, const Point& p)
{
    PositionRow row;
    row.address = track.flight.address;
    row.timeMs = p.t;
    row.lat = p.lat;
    row.lon = p.lon;
    row.hasAltitude = p.hasAlt;
    row.altitudeFt = p.alt;
    positions_.push_back(row);
    track.kept = p;
    track.haveKept = true;
    track.pending.clear();
}

void HistoryAggregator::thin(Track& track, const Point& p)
{
    // A bounded look back: a minute of reports at the fastest rate.
    constexpr size_t kMaxPending = 256;
    if (!track.haveKept) {
        keep(track, p);
        return;
    }
    if (p.t < track.kept.t)
        return; // out of order: the track already went past it
    // When p cannot extend the line (too long since the kept point, 256 pending, or a pending
    // point off the line), the last pending point is kept first and becomes the new anchor.
    if (!track.pending.empty() &&
        (p.t - track.kept.t > kThinMaxIntervalMs || track.pending.size() >= kMaxPending || !fits(track, p))) {
        // The line from the kept point to this one misses a point received
        // between them (or it is time for one): keep the last one before it.
        keep(track, track.pending.back());
    }
    // Measured from the kept point after any keep above: p is kept once it lies kThinMaxIntervalMs
    // or more past it, otherwise it waits as a candidate.
    if (p.t - track.kept.t >= kThinMaxIntervalMs)
        keep(track, p);
    else
        track.pending.push_back(p);
}

void HistoryAggregator::closeFlight(Track& track)
{
    // Keeping the last pending point makes the stored track reach the flight's end; dirty is
    // cleared because the row now leaves through closed_.
    if (!track.pending.empty())
        keep(track, track.pending.back());
    closed_.push_back(track.flight);
    track.dirty = false;
}

void HistoryAggregator::countMinute(const HeardMessage& m)
{
    // Floors to the minute: 125000 ms gives 120000.
    const uint64_t minute = m.timeMs / 60000 * 60000;
    if (minute_.touched && minute > minute_.row.minuteMs)
        flushMinute();
    // After a flush the row is untouched. A message in the same minute keeps seen, so an aircraft
    // is counted once a minute, and the row's minute never moves back for an earlier message.
    if (!minute_.touched) {
        if (minute_.row.minuteMs != minute)
            minute_.seen.clear();
        minute_.touched = true;
        minute_.row.minuteMs = std::max(minute, minute_.row.minuteMs);
    }
    MinuteStatsRow& row = minute_.row;
    ++row.messages;
    ++row.messagesByDf[m.downlinkFormat & 31];
    if (m.signalLevel)
        ++row.signalLevels[signalBucket_[m.signalLevel]];
    if (minute_.seen.insert(m.address).second)
        ++row.aircraft;
    if (m.hasPosition) {
        ++row.positions;
        if (options_.location && m.hasAltitude) {
            const ReceiverLocation& at = *options_.location;
            CoverageCell cell;
            cell.rangeM = greatCircleDistanceM(at.lat, at.lon, m.lat, m.lon);
            // A cell needs a location and an altitude. The sector is the bearing divided by 5
            // (97.3 degrees gives 19), capped at the last sector for a bearing of exactly 360.
            cell.sector = std::min(int(initialBearingDeg(at.lat, at.lon, m.lat, m.lon) / kHistorySectorDeg),
                                   kHistorySectors - 1);
            cell.band = historyAltitudeBand(m.altitudeFt);
            cell.lat = m.lat;
            cell.lon = m.lon;
            keepFarthest(row.coverage, cell);
        }
    }
}

// Hands the counts since the last hand-over on; the minute's addresses are
// remembered so that an aircraft is counted once a minute.
void HistoryAggregator::flushMinute()
{
    if (!minute_.touched)
        return;
    minutes_.push_back(minute_.row);
    const uint64_t minute = minute_.row.minuteMs;
    minute_.row = MinuteStatsRow{};
    minute_.row.minuteMs = minute;
    minute_.touched = false;
}

HistoryBatch HistoryAggregator::take(uint64_t now, bool final)
{
    flushMinute();
    HistoryBatch batch;
    batch.flights = std::move(closed_);
    closed_.clear();
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        Track& track = it->second;
        // A flight idle past the gap, judged by `now`, is closed, sent and erased, so a later
        // message from the address starts a fresh flight.
        if (now > track.flight.lastSeenMs + options_.flightGapMs) {
            closeFlight(track);
            batch.flights.push_back(closed_.back());
            closed_.clear();
            it = tracks_.erase(it);
            continue;
        }
        // On the final round each pending point is kept, so no part of a track stays unwritten.
        if (final && !track.pending.empty())
            keep(track, track.pending.back());
        // Only flights changed since the last batch go out again; the back end replaces the row
        // with the same (address, firstSeenMs).
        if (track.dirty) {
            batch.flights.push_back(track.flight);
            track.dirty = false;
        }
        ++it;
    }
    batch.positions = std::move(positions_);
    positions_.clear();
    batch.minutes = std::move(minutes_);
    minutes_.clear();
    return batch;
}

HistoryRecorder::HistoryRecorder(std::unique_ptr<HistoryBackend> backend, HistoryOptions options)
    : backend_(std::move(backend)), options_(options), description_(backend_ ? backend_->describe() : ""),
      clock_(options.clock ? options.clock : &processClock()), aggregator_(options)
{
    // incoming_ and run()'s taken are both reserved to queueCapacity, so swapping them keeps full
    // capacity and record() never reallocates under the lock.
    incoming_.reserve(options_.queueCapacity);
    writer_ = std::thread([this] { run(); });
}

HistoryRecorder::~HistoryRecorder() { stop(); }

void HistoryRecorder::attached(MessagePath& path)
{
    table_ = &path.aircraft();
    clock_.store(&path.aircraft().clock());
}

void HistoryRecorder::onMessage(const ModesMessage& mm)
{
    HeardMessage m;
    m.timeMs = clock_.load(std::memory_order_relaxed)->nowMilliseconds();
    m.address = mm.address;
    m.downlinkFormat = uint8_t(mm.downlinkFormat);
    m.signalLevel = mm.signalLevel;
    if (mm.hasAltitude) {
        m.hasAltitude = true;
        m.altitudeFt = mm.altitude;
    }
    if (mm.hasSquawk) {
        m.hasSquawk = true;
        m.squawk = mm.squawk;
    }
    if (mm.hasCallsign) {
        m.hasCallsign = true;
        std::memcpy(m.callsign, mm.callsign, 8);
    }
    Position p;
    // A position is attached only to a message carrying CPR, and only when the table has a fresh
    // one for the address.
    if (mm.hasCpr && table_ && table_->freshPosition(mm.address, &p)) {
        m.hasPosition = true;
        m.lat = p.lat;
        m.lon = p.lon;
    }
    record(m);
}

void HistoryRecorder::record(const HeardMessage& m)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_)
            return;
        // A full queue drops the message and counts it outside the lock; after stop() messages are
        // ignored without being counted.
        if (incoming_.size() < options_.queueCapacity) {
            incoming_.push_back(m);
            queued_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    dropped_.fetch_add(1, std::memory_order_relaxed);
}

void HistoryRecorder::flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_)
        return;
    // Returns at once after the writer ended. Otherwise each call takes a number, and run() sets
    // flushDone_ to the latest number it sampled at its swap, so this call returns after a round
    // that held every message queued before it.
    const uint64_t wanted = ++flushRequested_;
    wake_.notify_one();
    flushed_.wait(lock, [&] { return flushDone_ >= wanted || stopped_; });
}

void HistoryRecorder::stop()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Returns once the thread is joined, so a second stop() (from the destructor) does
        // nothing.
        if (stopping_ && !writer_.joinable())
            return;
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable())
        writer_.join();
}

HistoryRecorder::Counts HistoryRecorder::counts() const
{
    Counts c;
    c.queued = queued_.load(std::memory_order_relaxed);
    c.dropped = dropped_.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(mutex_);
    c.rowsWritten = rowsWritten_;
    c.rowsLost = rowsLost_;
    return c;
}

std::string HistoryRecorder::lossSummary() const
{
    const Counts c = counts();
    // Empty when nothing was lost; otherwise one line, e.g. "...: 5 messages came faster than they
    // could be written; 20 rows could not be written".
    if (!c.dropped && !c.rowsLost)
        return "";
    std::string line = "history: not all was kept in " + description_ + ":";
    if (c.dropped)
        line += " " + std::to_string(c.dropped) + " messages came faster than they could be written";
    if (c.dropped && c.rowsLost)
        line += ";";
    if (c.rowsLost)
        line += " " + std::to_string(c.rowsLost) + " rows could not be written";
    return line;
}

void HistoryRecorder::tell(const std::string& line)
{
    if (options_.report)
        options_.report(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void HistoryRecorder::writeBatch(HistoryBatch batch)
{
    if (batch.empty())
        return;
    const size_t rows = batch.rows();
    const HistoryStatus status = backend_->write(batch);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        (status.ok() ? rowsWritten_ : rowsLost_) += rows;
    }
    const auto now = std::chrono::steady_clock::now();
    if (status.ok()) {
        // The trouble is over once writes have held for a while: on a disk at
        // the edge of full a small batch fits now and then, and the user is
        // not told the same thing over and over.
        if (toldFault_ != HistoryFault::None && now - lastFailure_ >= std::chrono::seconds(30)) {
            tell("history: writing to " + description_ + " again");
            toldFault_ = HistoryFault::None;
        }
        return;
    }
    lastFailure_ = now;
    // Told once while the trouble lasts; receiving goes on.
    if (status.fault != toldFault_)
        tell("history: " + status.message + "; receiving goes on, and what cannot be written is counted");
    toldFault_ = status.fault;
}

void HistoryRecorder::run()
{
    std::vector<HeardMessage> taken;
    taken.reserve(options_.queueCapacity);
    uint64_t toldDropped = 0;
    if (backend_) {
        FlightQuery q;
        const uint64_t now = clock_.load()->nowMilliseconds();
        // Flights last seen within the flight gap of now, so after a restart they carry on instead
        // of starting anew.
        q.sinceMs = now > options_.flightGapMs ? now - options_.flightGapMs : 0;
        HistoryStatus status;
        std::vector<FlightRow> going = backend_->flights(q, &status);
        // Only those that were still going: none that ended before a later one began.
        aggregator_.resume(going);
    }
    for (;;) {
        bool last = false;
        uint64_t flushTarget = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A system-clock deadline: its wait is pthread_cond_timedwait, which
            // ThreadSanitizer follows (the steady clock's clockwait it does not).
            const auto interval = std::min<std::chrono::milliseconds>(options_.flushInterval, std::chrono::hours(24));
            wake_.wait_until(lock, std::chrono::system_clock::now() + interval,
                             [&] { return stopping_ || flushRequested_ > flushDone_; });
            // Sampled under the same lock as the swap, so every message queued before a flush or
            // stop is in taken.
            last = stopping_;
            flushTarget = flushRequested_;
            taken.swap(incoming_);
        }
        if (backend_) {
            for (const HeardMessage& m : taken)
                aggregator_.add(m);
            // Flights are closed by the newest message time, not the wall clock; with last set,
            // every pending point is kept.
            writeBatch(aggregator_.take(aggregator_.latest(), last));
        }
        taken.clear();
        const uint64_t dropped = dropped_.load(std::memory_order_relaxed);
        if (dropped && !toldDropped) {
            tell("history: messages come faster than " + description_ +
                 " takes them; those it cannot take are counted");
            toldDropped = dropped;
        }
        if (backend_ && options_.keepDays > 0 && !last) {
            const auto now = std::chrono::steady_clock::now();
            // A prune starts every ten minutes and takes one pruneStepRows step a round until no
            // rows remain or a step fails; the cut lies keepDays before the receiver clock, never
            // below 0.
            if (now >= nextPrune_)
                pruning_ = true;
            if (pruning_) {
                // One small step a round: the store is never held for long.
                const uint64_t keepMs = uint64_t(options_.keepDays) * 86400000ull;
                const uint64_t wall = clock_.load()->nowMilliseconds();
                HistoryStatus status;
                const PruneResult r = backend_->prune(wall > keepMs ? wall - keepMs : 0, options_.pruneStepRows, &status);
                pruning_ = r.more && status.ok();
                if (!pruning_)
                    nextPrune_ = now + std::chrono::minutes(10);
            }
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Marks the flushes sampled this round as done and wakes every waiting flush(); on the
            // last round stopped_ releases them too.
            flushDone_ = flushTarget;
            if (last)
                stopped_ = true;
        }
        flushed_.notify_all();
        if (last)
            return;
    }
}
