// The network outputs' cost on the receiver thread per message with ten
// clients connected (all three formats served), and the feed parsers'
// throughput. Messages come from the shared corpus of real frames, or from
// generated squitters when it is absent.
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "net/feed_parser.h"
#include "net/formats.h"
#include "net/outputs.h"
#include "pipeline/accept.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Frame = std::array<uint8_t, 14>;

// Reads up to 200000 frames from modes/corpus/frames.txt, under AEROVANE_TESTDATA when set and
// non-empty, else the build's default folder. A kept line starts with '*' and has at least 16
// chars, the shortest frame being '*' plus 14 hex digits plus ';'; the hex before ';' fills up to
// 14 bytes, leaving the rest zero for short frames. A missing file yields no lines and falls
// through to generated frames.
std::vector<Frame> corpusFrames()
{
    const char* env = std::getenv("AEROVANE_TESTDATA");
    const std::filesystem::path dir = env && *env ? env : AEROVANE_TESTDATA;
    std::vector<Frame> frames;
    std::ifstream in(dir / "modes" / "corpus" / "frames.txt");
    std::string line;
    while (std::getline(in, line) && frames.size() < 200000) {
        if (line.size() < 16 || line[0] != '*')
            continue;
        const std::string hex = line.substr(1, line.find(';') - 1);
        Frame f{};
        for (size_t i = 0; i + 1 < hex.size() && i / 2 < f.size(); i += 2)
            f[i / 2] = uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16));
        frames.push_back(f);
    }
    if (frames.empty()) {
        // Identification, position and velocity squitters of 100 aircraft.
        for (uint32_t i = 0; i < 3000; ++i) {
            Frame f{};
            const uint32_t address = 0x400000 + (i % 100) * 13;
            static const uint8_t types[] = {4, 11, 19};
            // 0x8D starts a downlink format 17 frame; the top five bits of byte 4 carry the type
            // code, 4, 11 or 19 in turn, and parity over all 112 bits is computed after every
            // other byte is set.
            f[0] = 0x8D;
            f[1] = uint8_t(address >> 16), f[2] = uint8_t(address >> 8), f[3] = uint8_t(address);
            f[4] = uint8_t(types[i % 3] << 3);
            for (int b = 5; b < 11; ++b)
                f[b] = uint8_t(i * 37 + b);
            crcSetParity(f.data(), 112, 0);
            frames.push_back(f);
        }
    }
    return frames;
}

// The accepted messages among the frames, as the path hands them on.
const std::vector<ModesMessage>& messages()
{
    // Decoded once with a single IcaoFilter, keeping only frames that decode as Accepted; every
    // benchmark below reads this same list.
    static const std::vector<ModesMessage> accepted = [] {
        std::vector<ModesMessage> out;
        IcaoFilter filter;
        for (const Frame& f : corpusFrames()) {
            ModesMessage mm{};
            if (decodeModesFrame(&mm, f.data(), filter) == DecodeResult::Accepted)
                out.push_back(mm);
        }
        return out;
    }();
    return accepted;
}

int connectTo(uint16_t port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return s;
}

void outputsWithTenClients(benchmark::State& state)
{
    const auto& all = messages();
    NetOutputOptions options;
    // Port 0 lets the system pick free ports, read back through outputs.port below.
    options.avrPort = options.sbsPort = options.beastPort = 0;
    // Large enough that the benchmark's bursts drop nobody.
    options.clientBufferBytes = size_t(256) << 20;
    NetOutputs outputs(options);
    std::string error;
    if (!outputs.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Four BaseStation clients, three AVR, three Beast; each drained by a thread.
    std::vector<int> sockets;
    for (int i = 0; i < 10; ++i)
        sockets.push_back(connectTo(outputs.port(i < 4 ? NetFormat::Sbs : i < 7 ? NetFormat::Avr : NetFormat::Beast)));
    // Connections are registered after connect returns, so timing waits until all ten are counted.
    while (outputs.clientCount() < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> done{false};
    std::atomic<uint64_t> received{0};
    std::thread drain([&] {
        std::vector<pollfd> fds;
        for (int s : sockets)
            fds.push_back(pollfd{s, POLLIN, 0});
        char buf[1 << 16];
        while (!done.load()) {
            // The 20 ms timeout bounds how long the thread takes to notice done.
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (auto& p : fds)
                if (p.revents & POLLIN) {
                    const ssize_t n = recv(p.fd, buf, sizeof buf, 0);
                    if (n > 0)
                        received.fetch_add(uint64_t(n));
                }
        }
    });

    size_t i = 0;
    uint64_t sample = 1;
    for (auto _ : state) {
        ModesMessage mm = all[i];
        // Each message gets a sample time 2400 ticks after the last, so timestamps keep rising as
        // the list repeats.
        mm.sampleTime = sample += 2400;
        outputs.onMessage(mm);
        if (++i == all.size())
            i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Outputs stop while the drain thread is still reading; only then does the thread end and the
    // sockets close.
    outputs.stop(5000);
    done.store(true);
    drain.join();
    for (int s : sockets)
        close(s);
    state.counters["dropped"] = double(outputs.clientsDropped());
    state.counters["MB_sent"] = double(received.load()) / 1e6;
}
BENCHMARK(outputsWithTenClients);
// The same, counting the outputs' network thread as well.
BENCHMARK(outputsWithTenClients)->Name("outputsWithTenClients_processCpu")->MeasureProcessCPUTime()->UseRealTime();

std::string beastStream()
{
    std::string out;
    uint64_t ticks = 0;
    for (const ModesMessage& mm : messages()) {
        ticks += 123457;
        // The tick counter rises by 123457 per frame and its low byte doubles as the signal level;
        // 112-bit frames write 14 bytes, others 7.
        appendBeastFrame(out, mm.frame, mm.bitCount == 112 ? 14 : 7, ticks, uint8_t(ticks));
    }
    return out;
}

std::string avrStream()
{
    std::string out;
    for (const ModesMessage& mm : messages())
        appendAvrLine(out, mm.frame, mm.bitCount == 112 ? 14 : 7);
    return out;
}

template <class Parser>
void parse(benchmark::State& state, const std::string& stream)
{
    // One parser is fed the whole stream every iteration, so its state carries over between
    // passes, and frames counts across all iterations, making items processed the total parsed.
    Parser parser;
    uint64_t frames = 0;
    const FeedFrameHandler count = [&frames](const FeedFrame&) { ++frames; };
    for (auto _ : state) {
        parser.feed(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), count);
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.SetItemsProcessed(int64_t(frames));
}

void beastParser(benchmark::State& state)
{
    static const std::string stream = beastStream();
    parse<BeastParser>(state, stream);
}
BENCHMARK(beastParser);

void avrParser(benchmark::State& state)
{
    static const std::string stream = avrStream();
    parse<AvrParser>(state, stream);
}
BENCHMARK(avrParser);

} // namespace
