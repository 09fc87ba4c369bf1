// Playing a cu8 recording through the receiver in place of the stick.
#include "support/receiver_fixture.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>
#include <mutex>

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

std::mutex seenMutex;
std::vector<uint32_t> seenLength, seenDropped;
std::vector<uint16_t> firstSamples; // data[326] of each slot
int observerSleepMs = 0;

void recordSlot(const MagBuffer& slot)
{
    {
        std::lock_guard<std::mutex> lock(seenMutex);
        seenLength.push_back(slot.length);
        seenDropped.push_back(slot.droppedSamples);
        firstSamples.push_back(slot.data[326]);
    }
    if (observerSleepMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(observerSleepMs));
}

size_t slotsSeen()
{
    std::lock_guard<std::mutex> lock(seenMutex);
    return seenLength.size();
}

class RecordingTest : public ReceiverFixture {
protected:
    void SetUp() override
    {
        ReceiverFixture::SetUp();
        std::lock_guard<std::mutex> lock(seenMutex);
        seenLength.clear();
        seenDropped.clear();
        firstSamples.clear();
        observerSleepMs = 0;
    }

    ReceiverOptions observed()
    {
        ReceiverOptions o = options();
        o.slotObserver = recordSlot;
        return o;
    }

    // A recording of `blocks` whole blocks and `tailBytes` more; block i
    // starts with the pair (i, 255 - i) so slots can be told apart.
    std::string writeRecording(int blocks, size_t tailBytes)
    {
        std::string path = (dir.path() / "test.cu8").string();
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i <= blocks; ++i) {
            size_t bytes = i < blocks ? 262144 : tailBytes;
            if (bytes == 0)
                break;
            std::vector<uint8_t> b = randomBlock(bytes, 500 + i);
            b[0] = static_cast<uint8_t>(i);
            b[1] = static_cast<uint8_t>(255 - i);
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        }
        return path;
    }
};

TEST_F(RecordingTest, FastPlaybackFeedsEveryBlockWithoutDropsAndEndsByItself)
{
    std::string path = writeRecording(30, 131072);
    observerSleepMs = 2; // a receiver slower than the file: the reader must wait, not drop
    SampleSource src;
    src.kind = SampleSource::Kind::Recording;
    src.path = path;

    CaptureStderr();
    CRadio radio(src, observed());
    ASSERT_TRUE(waitUntil([&] { return !radio.running(); }, 30000));
    radio.waitFinished();
    std::string err = GetCapturedStderr();

    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_EQ(seenLength.size(), 32u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(seenLength[i], 131072u) << i;
        EXPECT_EQ(seenDropped[i], 0u) << i;
        const uint8_t pair[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)};
        EXPECT_EQ(firstSamples[i], magnitudeOf(pair)) << i;
    }
    EXPECT_EQ(seenLength[30], 65536u); // the final partial block
    EXPECT_EQ(seenDropped[30], 0u);
    // Then one overlap's worth of silence, so the last block's tail is scanned too.
    EXPECT_EQ(seenLength[31], kOverlapSamples);
    EXPECT_EQ(seenDropped[31], 0u);
    EXPECT_THAT(err, ::testing::Not(HasSubstr("weirdness")));
    EXPECT_EQ(host.line(0), "Replaying recording: " + path);
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(fakertl::calls().opens, 0); // no stick was touched
}

TEST_F(RecordingTest, RealtimeLoopingPlaybackIsPacedAndStopsOnDestruction)
{
    std::string path = writeRecording(1, 0);
    SampleSource src;
    src.kind = SampleSource::Kind::Recording;
    src.path = path;
    src.realtime = true;
    src.loop = true;
    {
        CRadio radio(src, observed());
        // Start-up may be slow on a loaded machine or under a sanitizer: wait
        // for the loop to be going, then count blocks over a measured span.
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + seconds(30);
        while (slotsSeen() < 2 && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        ASSERT_GE(slotsSeen(), 2u);
        const auto start = steady_clock::now();
        const size_t before = slotsSeen();
        std::this_thread::sleep_for(milliseconds(330));
        const size_t after = slotsSeen();
        const double elapsedMs = duration<double, std::milli>(steady_clock::now() - start).count();
        EXPECT_TRUE(radio.running()); // a looping recording never finishes
        // Blocks come every 54.6 ms, plus at most a second's catch-up after a
        // stall of the reader; without pacing there would be thousands.
        EXPECT_LE(after - before, static_cast<size_t>((elapsedMs + 1000.0) / 54.6) + 2);
    }
    std::lock_guard<std::mutex> lock(seenMutex);
    for (size_t i = 0; i < seenLength.size(); ++i)
        EXPECT_EQ(seenLength[i], 131072u); // the one block, over and over
}

TEST_F(RecordingTest, MissingFileShowsABoxAndEndsOnlyTheReceiverThread)
{
    SampleSource src;
    src.kind = SampleSource::Kind::Recording;
    src.path = (dir.path() / "absent.cu8").string();
    {
        CRadio radio(src, observed());
        radio.waitFinished();
        EXPECT_FALSE(radio.running());
        EXPECT_EQ(radio.end(), ReceiverEnd::RecordingUnreadable);
    }
    // Reported, not a failed start: the programs go on.
    EXPECT_EQ(host.ends(), std::vector<ReceiverEnd>{ReceiverEnd::RecordingUnreadable});
    auto boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0].text, HasSubstr("absent.cu8"));
    EXPECT_EQ(slotsSeen(), 0u);
}

TEST_F(RecordingTest, FifoIsALiveStreamThatStopsWithoutAWriter)
{
    // Unopened by the check (opening could wait, or kill a one-shot writer).
    const std::string fifo = (dir.path() / "live.cu8").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(checkRecording(fifo).problem, RecordingCheck::Problem::None);

    SampleSource src;
    src.kind = SampleSource::Kind::Recording;
    src.path = fifo;
    {
        // No writer ever comes: the stop must not wait on the open or read.
        CRadio radio(src, observed());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(radio.running());
    }
    EXPECT_EQ(slotsSeen(), 0u);

    // A writer sending the recording in small uneven pieces: the same
    // blocks as from the file.
    const std::string path = writeRecording(3, 1000);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        for (size_t at = 0; at < bytes.size(); at += 70001) {
            out.write(bytes.data() + at, std::streamsize(std::min<size_t>(70001, bytes.size() - at)));
            out.flush();
        }
    });
    {
        CRadio radio(src, observed());
        ASSERT_TRUE(waitUntil([&] { return !radio.running(); }, 30000));
        radio.waitFinished();
    }
    writer.join();
    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_EQ(seenLength.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seenLength[i], 131072u) << i;
        const uint8_t pair[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)};
        EXPECT_EQ(firstSamples[i], magnitudeOf(pair)) << i;
    }
    EXPECT_EQ(seenLength[3], 500u);
    EXPECT_EQ(seenLength[4], kOverlapSamples);
}

} // namespace
