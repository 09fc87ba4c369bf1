// A program run's receiving without a window: a replay, the stick (the
// librtlsdr stand-in) and a feed over real sockets on 127.0.0.1, read
// through the one aircraft-source interface.
#include "net/formats.h"
#include "support/loopback.h"
#include "support/receiver_fixture.h"
#include "session/receiver_session.h"
#include "sim/frames.h"
#include "sim/synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// These are the three addresses that identifications() encodes. Every table check compares against
// this set, so the two must change together.
const std::set<uint32_t> kAddresses = {0x4CA2D6, 0x3C6586, 0xABC123};

std::vector<std::vector<uint8_t>> identifications()
{
    return {synthIdentification(0x4CA2D6, "ABC123"), synthIdentification(0x3C6586, "DLH4XY"),
            synthIdentification(0xABC123, "TEST1")};
}

// Half a second of clean signal carrying the identifications over and over.
std::vector<uint8_t> signalBytes()
{
    SynthOptions options;
    options.duration = 0.5;
    options.rate = 200;
    uint64_t total = 0;
    // synthSchedule reports the total sample count in total, which synthRenderToMemory uses to
    // size the rendered signal.
    const auto replies = synthSchedule(identifications(), options, &total);
    return synthRenderToMemory(replies, total, options);
}

std::string avrLine(const std::vector<uint8_t>& frame)
{
    std::string line;
    appendAvrLine(line, frame.data(), int(frame.size()));
    return line;
}

std::set<uint32_t> addresses(const AircraftSource& source)
{
    std::set<uint32_t> seen;
    // Only the addresses are kept, so tables are compared as sets, whatever their order.
    for (const Aircraft& a : source.aircraftSnapshot())
        seen.insert(a.address);
    return seen;
}

// Reads until `text` has come or the peer closes; what came.
std::string readUntil(int s, const std::string& text, int timeoutMs = 10000)
{
    std::string got;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The loop stops once text has arrived, the deadline has passed, or the peer has closed or
    // failed (n <= 0). The 50 ms poll lets it check the deadline even when nothing comes.
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

// Another receiver serving AVR text on 127.0.0.1: every client gets the
// identifications again and again until the source goes.
class AvrSource {
public:
    AvrSource()
    {
        // listenOnLoopback reports the port it bound through port_, which tests then use to reach
        // this source.
        listen_ = listenOnLoopback(4, &port_);
        // The thread starts only after listen_ is set, because serve polls it.
        thread_ = std::thread([this] { serve(); });
    }
    ~AvrSource()
    {
        // serve checks stop_ about every 10 ms, so the join returns promptly.
        stop_.store(true);
        thread_.join();
        // The listening socket is closed only after the join, so serve never polls a closed
        // descriptor.
        close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    void serve()
    {
        std::string lines;
        for (const auto& frame : identifications())
            lines += avrLine(frame);
        // Only the first accepted client is ever served. Once client is set, the listener is no
        // longer polled.
        int client = -1;
        while (!stop_.load()) {
            pollfd p{listen_, POLLIN, 0};
            if (client < 0 && poll(&p, 1, 10) > 0)
                client = accept(listen_, nullptr, nullptr);
            if (client >= 0)
                send(client, lines.data(), lines.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (client >= 0)
            close(client);
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// This empty subclass gives these tests their own suite name while reusing ReceiverFixture's dir
// and options().
class SessionTest : public ReceiverFixture {};

} // namespace

TEST_F(SessionTest, AReplayPlaysToItsEndAndLeavesItsTable)
{
    const std::string path = (dir.path() / "sky.cu8").string();
    {
        const std::vector<uint8_t> bytes = signalBytes();
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before the session reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = path;
    // With realtime off and loop off, the replay runs through the file once and ends by itself,
    // which lets waitFinished return.
    source.realtime = false;
    source.loop = false;

    ReceiverSession session;
    EXPECT_FALSE(session.status().running);
    EXPECT_TRUE(session.aircraftSnapshot().empty());
    ASSERT_TRUE(session.startRadio(source, options()));
    ASSERT_NE(session.radio(), nullptr);
    session.radio()->waitFinished();
    EXPECT_EQ(session.radio()->end(), ReceiverEnd::Stopped);
    EXPECT_FALSE(session.status().running);
    EXPECT_EQ(addresses(session), kAddresses);
    EXPECT_EQ(session.aircraftCount(), kAddresses.size());
    // The table the session shows is the radio's own.
    EXPECT_EQ(addresses(*session.radio()), kAddresses);

    // One receiver in a session's life, played out or not.
    EXPECT_FALSE(session.startRadio(source, options()));
    // Once a radio has run, the session also refuses a feed.
    EXPECT_FALSE(session.startFeed(FeedOptions{}));
    session.stop();
    EXPECT_EQ(session.radio(), nullptr);
    // started stays true after stop, even with the radio gone and the table empty.
    EXPECT_TRUE(session.started());
    EXPECT_TRUE(session.aircraftSnapshot().empty());
}

TEST_F(SessionTest, TheStickIsReceivedUntilTheSessionStops)
{
    fakertl::plugInOneStick();
    std::vector<uint8_t> bytes = signalBytes();
    constexpr size_t kBlock = 262144;
    // The sample count is rounded up to whole kBlock blocks, padded with 127. For example, 300000
    // bytes becomes (300000 + 262143) / 262144 * 262144 = 524288, which is two blocks.
    bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, 127);
    for (size_t at = 0; at < bytes.size(); at += kBlock)
        fakertl::queueBlock(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + kBlock));

    auto session = std::make_unique<ReceiverSession>();
    ASSERT_TRUE(session->startRadio(SampleSource{}, options()));
    ASSERT_TRUE(waitUntil([&] { return addresses(*session) == kAddresses; }));
    EXPECT_TRUE(fakertl::waitForQueueDrained());
    // The stick has nothing more, and the receiver waits for it.
    EXPECT_TRUE(session->status().running);

    session->stop();
    EXPECT_EQ(session->radio(), nullptr);
    EXPECT_FALSE(session->status().running);
    // stop has closed every handle the receiver opened on the stick.
    EXPECT_EQ(fakertl::calls().openHandles, 0);
    // After stop, the session still refuses a second radio.
    EXPECT_FALSE(session->startRadio(SampleSource{}, options()));
}

TEST_F(SessionTest, AFeedIsTakenAndServedAgainOnTheOutputs)
{
    AvrSource source;
    ReceiverSession session;
    NetOutputOptions outputs;
    // Port 0 asks for any free port, which is read back through port(NetFormat::Avr). The SBS and
    // Beast ports are set to -1.
    outputs.avrPort = 0;
    outputs.sbsPort = outputs.beastPort = -1;
    std::string problem;
    ASSERT_TRUE(session.startOutputs(outputs, &problem)) << problem;
    const int client = connectTo(session.outputs()->port(NetFormat::Avr));
    ASSERT_GE(client, 0);
    // Waits until the output counts the client before the feed is started.
    ASSERT_TRUE(waitUntil([&] { return session.outputs()->clientCount() == 1; }));

    FeedOptions feed;
    feed.host = "127.0.0.1";
    feed.port = source.port();
    ASSERT_TRUE(session.startFeed(feed));
    ASSERT_NE(session.feed(), nullptr);
    EXPECT_EQ(session.radio(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return addresses(session) == kAddresses; }));
    const SourceStatus status = session.status();
    EXPECT_TRUE(status.running);
    // rfind at position 0 is a prefix test: the status text must begin with this address and port.
    EXPECT_EQ(status.text.rfind("connected to 127.0.0.1:" + std::to_string(source.port()), 0), 0u) << status.text;
    EXPECT_EQ(session.feed()->status().text, status.text);

    // What came in goes out again.
    const std::string line = avrLine(identifications()[0]);
    // The identification line that the AvrSource sent is relayed on the session's AVR output.
    EXPECT_NE(readUntil(client, line).find(line), std::string::npos);

    // Outputs are opened before the receiver that tells them, not after.
    EXPECT_FALSE(session.startOutputs(outputs, &problem));
    EXPECT_FALSE(problem.empty());

    // Stopping closes the outputs too.
    session.stop();
    EXPECT_EQ(session.feed(), nullptr);
    EXPECT_EQ(session.outputs(), nullptr);
    // Drains whatever was already queued. Since "never sent" never arrives, this reads until the
    // peer closes or ten seconds pass.
    readUntil(client, "never sent");
    char byte;
    // A recv result of 0 means the session side has closed the connection in an orderly way.
    EXPECT_EQ(recv(client, &byte, 1, MSG_DONTWAIT), 0) << "the output's link is closed";
    close(client);
}

TEST_F(SessionTest, OutputsThatCannotListenLeaveTheSessionWithoutThem)
{
    ReceiverSession holder;
    NetOutputOptions outputs;
    outputs.avrPort = 0;
    outputs.sbsPort = outputs.beastPort = -1;
    std::string problem;
    ASSERT_TRUE(holder.startOutputs(outputs, &problem)) << problem;
    // holder keeps this port open, so a second listen on it fails.
    outputs.avrPort = holder.outputs()->port(NetFormat::Avr);

    ReceiverSession session;
    EXPECT_FALSE(session.startOutputs(outputs, &problem));
    EXPECT_NE(problem.find(std::to_string(outputs.avrPort)), std::string::npos) << problem;
    EXPECT_EQ(session.outputs(), nullptr);
    // A failed startOutputs does not count as started, which is why startRadio is still allowed
    // below.
    EXPECT_FALSE(session.started());
    // The receiver starts all the same.
    EXPECT_TRUE(session.startRadio(SampleSource{}, options()));
}
