// The outputs and the feed on real sockets on 127.0.0.1 with ports the
// kernel picks: clients and sources that misbehave.
#include "support/mode_s_frames.h"
#include "support/loopback.h"
#include "base/clock.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "net/feed.h"
#include "net/feed_parser.h"
#include "net/formats.h"
#include "net/outputs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Polls condition every 5 ms until it holds or limit passes. The condition is checked at least
// once, so one that already holds returns at once.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Reads what is there within `ms` (until the peer closes: *closed).
std::string readSome(int s, int ms, bool* closed = nullptr)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[65536];
    // Loops until the deadline. poll waits only for the time that is left, and recv returning 0 or
    // an error means the peer has gone, which sets *closed.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            break;
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        got.append(buf, size_t(n));
    }
    return got;
}

// Reads until `bytes` have come (or `ms` have passed).
std::string readBytes(int s, size_t bytes, int ms = 10000)
{
    std::string got;
    // Reads in 50-ms slices, so the result can exceed bytes by whatever arrived in the last slice.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < bytes && std::chrono::steady_clock::now() < end)
        got += readSome(s, 50);
    return got;
}

ModesMessage message(const Frame& f)
{
    // A fresh filter on each call, so no address is carried over between calls; DF 17 needs none
    // to be accepted.
    IcaoFilter filter;
    ModesMessage mm{};
    EXPECT_EQ(decodeModesFrame(&mm, f.data(), filter), DecodeResult::Accepted);
    return mm;
}

const Frame kIdent = frameFromHex("8D4840D6202CC371C32CE0576098");

NetOutputOptions anyPorts()
{
    NetOutputOptions o;
    // Port 0 for each format lets the kernel pick a free port, so tests do not collide.
    o.avrPort = 0;
    o.sbsPort = 0;
    o.beastPort = 0;
    return o;
}

std::string avrOf(const Frame& f)
{
    std::string s;
    // 14 bytes is the whole 112-bit frame.
    appendAvrLine(s, f.data(), 14);
    return s;
}

} // namespace

// stays must receive 2000 + 2000 + 10 = 4010 identical AVR lines in full, whatever the leaving
// client did.
TEST(NetOutputsFaults, AClientLeavingMidMessageLeavesTheOthersServed)
{
    NetOutputs outputs(anyPorts());
    std::string error;
    ASSERT_TRUE(outputs.start(&error)) << error;
    const uint16_t port = outputs.port(NetFormat::Avr);
    ASSERT_NE(port, 0);
    EXPECT_NE(outputs.port(NetFormat::Sbs), port);

    const int stays = connectTo(port);
    const int leaves = connectTo(port);
    ASSERT_TRUE(eventually([&] { return outputs.clientCount() == 2; }));
    const ModesMessage mm = message(kIdent);
    for (int i = 0; i < 2000; ++i)
        outputs.onMessage(mm);
    // Half a line read, then gone with data unread (a reset).
    char half[10];
    // Ten bytes are read and the rest left unread, so close resets the link.
    ASSERT_EQ(recv(leaves, half, sizeof half, 0), ssize_t(sizeof half));
    close(leaves);
    for (int i = 0; i < 2000; ++i)
        outputs.onMessage(mm);
    // The second burst of 2000 writes is what lets the server notice the loss.
    ASSERT_TRUE(eventually([&] { return outputs.clientCount() == 1; }));
    for (int i = 0; i < 10; ++i)
        outputs.onMessage(mm);

    const std::string line = avrOf(kIdent);
    const std::string got = readBytes(stays, 4010 * line.size());
    ASSERT_EQ(got.size(), 4010 * line.size());
    EXPECT_EQ(got.substr(0, line.size()), line);
    EXPECT_EQ(got.substr(got.size() - line.size()), line);
    close(stays);
    outputs.stop();
}

TEST(NetOutputsFaults, AClientThatEndsItsInputKeepsGettingData)
{
    NetOutputs outputs(anyPorts());
    std::string error;
    ASSERT_TRUE(outputs.start(&error)) << error;
    const int halfClosed = connectTo(outputs.port(NetFormat::Sbs));
    ASSERT_TRUE(eventually([&] { return outputs.clientCount() == 1; }));
    ASSERT_EQ(shutdown(halfClosed, SHUT_WR), 0); // as nc -N and socat do at the end of their input
    std::this_thread::sleep_for(100ms);          // the end of input reaches the server first
    // A half close alone is not treated as the client leaving.
    EXPECT_EQ(outputs.clientCount(), 1u);
    outputs.onMessage(message(kIdent));
    bool closed = false;
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (got.find('\n') == std::string::npos && !closed && std::chrono::steady_clock::now() < end)
        got += readSome(halfClosed, 20, &closed);
    // These are the first 19 characters of the SBS line for the test squitter. closed staying
    // false shows the server did not end the link.
    EXPECT_EQ(got.substr(0, 19), "MSG,1,1,1,4840D6,1,") << got;
    EXPECT_FALSE(closed);

    // Gone for good: the next write finds it out and it is dropped.
    close(halfClosed);
    // Each try writes again, since a closed client is found out only by a write.
    EXPECT_TRUE(eventually([&] {
        outputs.onMessage(message(kIdent));
        return outputs.clientCount() == 0;
    }));
    outputs.stop();
}

// 70 connections: 64 are kept and the six beyond the limit are closed at once.
TEST(NetOutputsFaults, AtMost64ClientsAndWhatTheySendIsIgnored)
{
    NetOutputs outputs(anyPorts());
    ASSERT_TRUE(outputs.start(nullptr));
    const uint16_t port = outputs.port(NetFormat::Sbs);
    std::vector<int> clients;
    for (int i = 0; i < 70; ++i)
        clients.push_back(connectTo(port));
    ASSERT_TRUE(eventually([&] { return outputs.clientCount() == 64; }));
    // The six beyond the limit are closed at once.
    int closedCount = 0;
    for (int s : clients) {
        bool closed = false;
        readSome(s, 20, &closed);
        closedCount += closed;
    }
    EXPECT_EQ(closedCount, 6);
    EXPECT_EQ(outputs.clientCount(), 64u);

    // Clients talking to the server change nothing.
    for (int s : clients)
        send(s, "MSG,garbage\r\n\x1a\x31 *8D;\n", 22, MSG_NOSIGNAL);
    // Every kept client should get the SBS line even though all of them sent junk first.
    outputs.onMessage(message(kIdent));
    int served = 0;
    for (int s : clients) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 2s;
        bool closed = false;
        while (got.find('\n') == std::string::npos && !closed && std::chrono::steady_clock::now() < end)
            got += readSome(s, 20, &closed);
        if (!got.empty()) {
            EXPECT_EQ(got.substr(0, 19), "MSG,1,1,1,4840D6,1,") << got;
            ++served;
        }
    }
    EXPECT_EQ(served, 64);

    // A place that frees up can be taken again. A client's end of input may
    // be a half close, so one that left is noticed as data goes out to it.
    for (int s : clients)
        close(s);
    // Writing inside the loop is what reveals the closed clients.
    ASSERT_TRUE(eventually([&] {
        outputs.onMessage(message(kIdent));
        return outputs.clientCount() == 0;
    }));
    // A place freed by the departures can be taken again.
    const int late = connectTo(port);
    ASSERT_TRUE(eventually([&] { return outputs.clientCount() == 1; }));
    close(late);
    outputs.stop();
}

TEST(NetOutputsFaults, AClientThatNeverReadsIsDroppedAndHoldsNobodyUp)
{
    NetOutputOptions options = anyPorts();
    NetOutputs outputs(options);
    ASSERT_TRUE(outputs.start(nullptr));
    const uint16_t port = outputs.port(NetFormat::Beast);
    // stuck connects with 4096 as second argument and never reads.
    const int stuck = connectTo(port, 4096);
    const int reader = connectTo(port);
    ASSERT_TRUE(eventually([&] { return outputs.clientCount() == 2; }));

    std::atomic<bool> done{false};
    std::string got;
    // The reader drains until done, then reads 300 ms more for data still in flight.
    std::thread readerThread([&] {
        while (!done.load())
            got += readSome(reader, 20);
        got += readSome(reader, 300);
    });
    ModesMessage mm = message(kIdent);
    // Far more than the stuck client's buffers and the kernel's hold.
    const int total = 400000;
    // Writing stops at the first drop, so the last sampleTime equals the number of messages
    // written, including the one during which the stuck client went.
    for (int i = 0; i < total && outputs.clientsDropped() == 0; ++i) {
        mm.sampleTime = uint64_t(i) + 1;
        outputs.onMessage(mm);
        // At a pace the reader keeps up with even on a busy machine.
        if (i % 200 == 0)
            std::this_thread::sleep_for(1ms);
    }
    // Only the stuck client is dropped; the reader stays connected.
    EXPECT_TRUE(eventually([&] { return outputs.clientsDropped() == 1 && outputs.clientCount() == 1; }));
    const uint64_t sent = mm.sampleTime;
    done.store(true);
    readerThread.join();

    // The reader has every frame, in order, with the counter from the sample time.
    BeastParser parser;
    uint64_t count = 0;
    bool inOrder = true;
    parser.feed(reinterpret_cast<const uint8_t*>(got.data()), got.size(), [&](const FeedFrame& f) {
        ++count;
        // Sample time k becomes 5k counter ticks, so frame number count must carry count * 5.
        inOrder &= f.ticks12MHz == count * 5;
    });
    // The reader missed none of the messages written while the stuck client was being held.
    EXPECT_EQ(count, sent);
    EXPECT_TRUE(inOrder);
    close(stuck);
    close(reader);
    outputs.stop();
}

TEST(NetOutputsFaults, BeastCounterNeverGoesBack)
{
    NetOutputs outputs(anyPorts());
    ASSERT_TRUE(outputs.start(nullptr));
    const int s = connectTo(outputs.port(NetFormat::Beast));
    ASSERT_TRUE(eventually([&] { return outputs.clientCount() == 1; }));
    ModesMessage mm = message(kIdent);
    // A receiver started afresh counts its samples from the start again.
    for (uint64_t t : {1000u, 2000u, 10u, 500u}) {
        // Sample times run 1000, 2000, then fall back to 10 and rise to 500.
        mm.sampleTime = t;
        outputs.onMessage(mm);
    }
    std::vector<uint64_t> ticks;
    // Four frames of 23 bytes each.
    const std::string got = readBytes(s, 4 * 23);
    BeastParser parser;
    parser.feed(reinterpret_cast<const uint8_t*>(got.data()), got.size(),
                [&](const FeedFrame& f) { ticks.push_back(f.ticks12MHz); });
    // 1000 and 2000 give 5000 and 10000. 10 would go back, so the counter holds at 10000. 500 then
    // continues from there by (500 - 10) * 5 = 2450, giving 12450.
    EXPECT_EQ(ticks, (std::vector<uint64_t>{5000, 10000, 10000, 12450}));
    close(s);
    outputs.stop();
}

TEST(NetOutputsFaults, APortInUseIsReported)
{
    NetOutputs first(anyPorts());
    ASSERT_TRUE(first.start(nullptr));
    NetOutputOptions same = anyPorts();
    // The second instance asks for the SBS port the first one already holds.
    same.sbsPort = first.port(NetFormat::Sbs);
    NetOutputs second(same);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("cannot listen for SBS on 127.0.0.1:" + std::to_string(same.sbsPort)), std::string::npos)
        << error;

    // IPv6 with or without brackets; errors print it bracketed before the port.
    NetOutputOptions six = anyPorts();
    six.bindAddress = "::1";
    NetOutputs plain(six);
    // The IPv6 part needs a ::1 loopback; without one the test fails.
    if (!plain.start(&error)) {
        ADD_FAILURE() << "no IPv6 loopback here: " << error;
    } else {
        NetOutputOptions taken = anyPorts();
        taken.bindAddress = "[::1]";
        taken.sbsPort = plain.port(NetFormat::Sbs);
        NetOutputs bracketed(taken);
        EXPECT_FALSE(bracketed.start(&error));
        EXPECT_NE(error.find("cannot listen for SBS on [::1]:" + std::to_string(taken.sbsPort)), std::string::npos)
            << error;
        // With port 0 the bracketed address starts, so brackets are accepted and not only
        // reported.
        taken.sbsPort = 0;
        NetOutputs again(taken);
        EXPECT_TRUE(again.start(&error)) << error;
    }

    NetOutputOptions bad = anyPorts();
    bad.bindAddress = "not-an-address";
    NetOutputs third(bad);
    EXPECT_FALSE(third.start(&error));
    EXPECT_EQ(error, "'not-an-address' is not an IP address");
}

namespace {

// A source of frames for the feed: listens on a port of the kernel's
// choosing and runs `serve` for every connection it accepts.
class Source {
public:
    // The serving thread polls every 20 ms so it sees stop_. Timeouts decrement index, so index
    // counts accepted connections only. Connections are served one after another on that thread,
    // and a failed accept ends it.
    explicit Source(std::function<void(int socket, int index)> serve) : serve_(std::move(serve))
    {
        listen_ = listenOnLoopback(8, &port_);
        thread_ = std::thread([this] {
            for (int index = 0; !stop_.load(); ++index) {
                pollfd p{listen_, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) {
                    --index;
                    continue;
                }
                const int s = accept(listen_, nullptr, nullptr);
                if (s < 0)
                    break;
                serve_(s, index);
                close(s);
            }
        });
    }
    ~Source()
    {
        // join waits for the current serve call to return, so serve functions must end by
        // themselves or watch stopping().
        stop_.store(true);
        thread_.join();
        close(listen_);
    }
    uint16_t port() const { return port_; }
    bool stopping() const { return stop_.load(); }

private:
    std::function<void(int, int)> serve_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string beastOf(const Frame& f)
{
    std::string s;
    appendBeastFrame(s, f.data(), 14, 0x1a1a1a, 0x1a);
    return s;
}

// One send with its result ignored; MSG_NOSIGNAL turns a write to a vanished feed into an error
// instead of SIGPIPE.
void sendAll(int s, const std::string& data) { send(s, data.data(), data.size(), MSG_NOSIGNAL); }

// Short pauses keep reconnections within a test's time: 20 ms first, capped at 100 ms.
FeedOptions feedTo(uint16_t port)
{
    FeedOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.firstPause = 20ms;
    o.longestPause = 100ms;
    return o;
}

bool hasAircraft(const FeedReceiver& feed, uint32_t address)
{
    for (const Aircraft& a : feed.aircraftSnapshot())
        if (a.address == address)
            return true;
    return false;
}

} // namespace

// A mebibyte of seeded noise, then a 10-byte fragment, 300 filler bytes and two good frames. The
// parser must resynchronise and accept at least those two.
TEST(FeedFaults, RandomBytesThenFramesGiveTheAircraft)
{
    Source source([](int s, int index) {
        std::mt19937 random(7);
        std::string noise(1 << 20, '\0');
        for (char& c : noise)
            c = char(random());
        sendAll(s, noise);
        // A frame cut short, one far too long, then good ones.
        sendAll(s, beastOf(kIdent).substr(0, 10) + std::string(300, '\x33') + beastOf(kIdent) + beastOf(kIdent));
        // Keeps the connection open so the feed can read everything before close.
        std::this_thread::sleep_for(300ms);
    });
    FeedReceiver feed(feedTo(source.port()));
    feed.start();
    EXPECT_TRUE(eventually([&] { return hasAircraft(feed, 0x4840D6); }));
    EXPECT_GE(feed.framesAccepted(), 2u);
    feed.stop();
    EXPECT_EQ(feed.state(), FeedReceiver::State::Stopped);
}

TEST(FeedFaults, ASourceThatKeepsClosingIsConnectedAgainAndTheTableKept)
{
    const Frame other = extendedSquitter(0xABC123, 4, [](Frame& f) { setMeBits(f, 9, 14, 1); });
    // Connections alternate between the two frames, and the table keeps both across reconnects.
    Source source([&](int s, int index) {
        // AVR text this time; each link brings a frame, then closes.
        sendAll(s, avrOf(index % 2 ? other : kIdent));
        std::this_thread::sleep_for(30ms);
    });
    std::vector<std::string> said;
    std::mutex saidLock;
    FeedReceiver feed(feedTo(source.port()), [&](FeedReceiver::State, const std::string& text) {
        std::lock_guard<std::mutex> lock(saidLock);
        said.push_back(text);
    });
    feed.start();
    ASSERT_TRUE(eventually([&] { return feed.connections() >= 4; }));
    EXPECT_TRUE(hasAircraft(feed, 0x4840D6));
    EXPECT_TRUE(hasAircraft(feed, 0xABC123));
    feed.stop();
    std::lock_guard<std::mutex> lock(saidLock);
    bool sawRetry = false;
    // The report names the first pause, 20 ms.
    for (const std::string& s : said)
        sawRetry |= s.find("closed the connection; trying again in 20 ms") != std::string::npos;
    EXPECT_TRUE(sawRetry);
}

TEST(FeedFaults, TheLinkIsTriedAgainWithAGrowingPause)
{
    // A port nobody listens on.
    uint16_t port;
    {
        // The source is destroyed at once, leaving its port with no listener.
        Source gone([](int, int) {});
        port = gone.port();
    }
    std::vector<std::string> said;
    std::mutex saidLock;
    FeedReceiver feed(feedTo(port), [&](FeedReceiver::State, const std::string& text) {
        std::lock_guard<std::mutex> lock(saidLock);
        said.push_back(text);
    });
    feed.start();
    auto count = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(saidLock);
        int n = 0;
        for (const std::string& s : said)
            n += s.find(text) != std::string::npos;
        return n;
    };
    // Pauses double from 20 ms: 20, 40 and 80 appear once each before the 100-ms cap repeats.
    ASSERT_TRUE(eventually([&] { return count("trying again in 100 ms") >= 2; }));
    EXPECT_EQ(count("trying again in 20 ms"), 1);
    EXPECT_EQ(count("trying again in 40 ms"), 1);
    EXPECT_EQ(count("trying again in 80 ms"), 1);
    EXPECT_GE(count("Connection refused"), 4);
    // No connection ever succeeded.
    EXPECT_EQ(feed.connections(), 0u);
    feed.stop();
}

// Bytes that never form a frame count as silence. The link is left after silenceLimit using the
// first pause, and no report uses the word lost.
TEST(FeedFaults, JunkTricklingInIsSilenceAndTheLinkIsLeftWithOneLine)
{
    // A byte every 50 ms, none of them ever a frame.
    Source source([&](int s, int) {
        // stopping() lets the Source destructor's join end this loop early.
        for (int i = 0; i < 100 && !source.stopping(); ++i) {
            if (send(s, "x", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(50ms);
        }
    });
    std::vector<std::string> said;
    std::mutex saidLock;
    FeedOptions options = feedTo(source.port());
    options.silenceLimit = 300ms;
    options.firstPause = 200ms;
    options.longestPause = 1000ms;
    FeedReceiver feed(options, [&](FeedReceiver::State, const std::string& text) {
        std::lock_guard<std::mutex> lock(saidLock);
        said.push_back(text);
    });
    feed.start();
    ASSERT_TRUE(eventually([&] { return feed.connections() >= 2; }, 5s));
    feed.stop();
    std::lock_guard<std::mutex> lock(saidLock);
    std::string all;
    for (const std::string& s : said)
        all += s + "\n";
    // The first link: connected, left for its silence with the first pause, connecting again.
    ASSERT_GE(said.size(), 4u) << all;
    // said[1] to said[3] are the connection, the silence report with its 200 ms pause, and the new
    // attempt.
    EXPECT_EQ(said[1].rfind("connected to", 0), 0u) << all;
    EXPECT_NE(said[2].find("nothing from 127.0.0.1:"), std::string::npos) << all;
    EXPECT_NE(said[2].find("trying again in 200 ms"), std::string::npos) << all;
    EXPECT_EQ(said[3].rfind("connecting to", 0), 0u) << all;
    EXPECT_EQ(all.find("lost"), std::string::npos) << all;
}

TEST(FeedFaults, ASilentSourceIsLeftAfterItsLimitWhileTheTableAgesOnTheClock)
{
    Source source([&](int s, int index) {
        // Only the first connection gets a frame; later ones stay silent.
        if (index == 0)
            sendAll(s, beastOf(kIdent));
        // Then nothing, until the feed gives up on the link.
        readSome(s, 5000);
    });
    // The clock starts at 1'000'000 and moves only through advance, so ageing follows the test and
    // not real time.
    ManualClock clock(1'000'000);
    FeedOptions options = feedTo(source.port());
    options.silenceLimit = 300ms;
    options.clock = &clock;
    FeedReceiver feed(options);
    feed.start();
    ASSERT_TRUE(eventually([&] { return hasAircraft(feed, 0x4840D6); }));
    // A second connection shows that the silent link was left.
    EXPECT_TRUE(eventually([&] { return feed.connections() >= 2; }));
    EXPECT_TRUE(hasAircraft(feed, 0x4840D6));
    // The background work keeps running without traffic: once the clock
    // has moved past the expiry, the aircraft is gone.
    clock.advance(120'000);
    // Ageing runs without traffic: after advance(120'000) the aircraft has expired.
    EXPECT_TRUE(eventually([&] { return feed.aircraftCount() == 0; }));
    feed.stop();
}

TEST(FeedFaults, HostPortParsing)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // Unbracketed IPv6 is rejected. A missing host or port, port 0, a port above 65535 or one with
    // trailing letters also fail, each with a problem text.
    const Case cases[] = {
        {"127.0.0.1:30005", true, "127.0.0.1", 30005}, {"roof.local:30002", true, "roof.local", 30002},
        {"[::1]:30005", true, "::1", 30005},           {"::1:30005", false, "", 0},
        {"host", false, "", 0},                        {"host:", false, "", 0},
        {":30005", false, "", 0},                      {"host:0", false, "", 0},
        {"host:65536", false, "", 0},                  {"host:12x", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host, problem;
        uint16_t port = 0;
        EXPECT_EQ(parseHostPort(c.text, &host, &port, &problem), c.ok) << problem;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_FALSE(problem.empty());
        }
    }
}
