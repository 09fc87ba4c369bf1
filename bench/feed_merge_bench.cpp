// Ten feeds of 2000 messages/s each into one table: a child process serves
// ten Beast streams on 127.0.0.1 in real time, as ten receivers of one
// region would (each reply heard by its nearest receiver and, with some
// chance, by its neighbours), and this process merges them with
// MergedFeeds. Reported: the merging process's CPU per message read, the
// share of copies found and the replies taken. Also the merger alone, per
// offered frame, without sockets.
#include "base/clock.h"
#include "modes/crc.h"
#include "net/feed_merge.h"
#include "net/formats.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFeeds = 10;
constexpr double kRatePerFeed = 2000;

struct Copy {
    double at; // seconds from the start
    std::array<uint8_t, 14> frame;
};

// One region's replies as each of the ten receivers hears them. Every
// reply is distinct (a counter in its payload), so that a copy is found
// only where the same reply reached two receivers.
struct Region {
    std::vector<std::vector<Copy>> heard{kFeeds};
    uint64_t replies = 0, copies = 0;
};

Region makeRegion(double seconds, uint64_t seed)
{
    Region region;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> chance(0, 1);
    // Heard by the nearest receiver, by each neighbour with 0.6, by the next
    // ones with 0.2: 2.6 copies a reply, so 7700 replies/s give 2000/s a feed.
    const double copiesPerReply = 2.6;
    const double repliesPerSecond = kRatePerFeed * kFeeds / copiesPerReply;
    const uint64_t total = uint64_t(seconds * repliesPerSecond);
    for (uint64_t i = 0; i < total; ++i) {
        Copy c;
        c.at = double(i) / repliesPerSecond;
        c.frame = {};
        const uint32_t aircraft = uint32_t(random() % 300);
        const uint32_t address = 0x400000 + aircraft * 977;
        static const uint8_t types[] = {4, 11, 19, 11};
        c.frame[0] = 0x8D;
        c.frame[1] = uint8_t(address >> 16), c.frame[2] = uint8_t(address >> 8), c.frame[3] = uint8_t(address);
        c.frame[4] = uint8_t(types[i % 4] << 3);
        for (int b = 5; b < 11; ++b)
            c.frame[b] = uint8_t((i >> (8 * (b - 5))) ^ (b * 29));
        crcSetParity(c.frame.data(), 112, 0);
        const int home = int(aircraft % kFeeds);
        for (int d = -2; d <= 2; ++d) {
            const int feed = home + d;
            if (feed < 0 || feed >= kFeeds)
                continue;
            const double p = d == 0 ? 1.0 : (d == -1 || d == 1) ? 0.6 : 0.2;
            if (chance(random) < p) {
                region.heard[size_t(feed)].push_back(c);
                ++region.copies;
            }
        }
        ++region.replies;
    }
    return region;
}

// Serves the ten streams, paced by the wall clock, then exits. Plain
// blocking sockets: it runs in a child of its own.
[[noreturn]] void serve(const Region& region, const std::vector<int>& listeners)
{
    std::vector<int> clients;
    for (int l : listeners)
        clients.push_back(accept(l, nullptr, nullptr));
    std::vector<size_t> next(kFeeds, 0);
    const auto start = std::chrono::steady_clock::now();
    std::string bytes;
    bool more = true;
    while (more) {
        more = false;
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int f = 0; f < kFeeds; ++f) {
            const auto& copies = region.heard[size_t(f)];
            bytes.clear();
            size_t& i = next[size_t(f)];
            for (; i < copies.size() && copies[i].at <= now; ++i)
                appendBeastFrame(bytes, copies[i].frame.data(), 14, uint64_t(copies[i].at * 12e6), 100);
            if (!bytes.empty() && send(clients[size_t(f)], bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
                _exit(1);
            more = more || i < copies.size();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    _exit(0);
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void tenFeedsOverSockets(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    const Region region = makeRegion(seconds, 1);
    std::vector<int> listeners;
    std::vector<uint16_t> ports;
    for (int f = 0; f < kFeeds; ++f) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(s, 1);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        listeners.push_back(s);
        ports.push_back(ntohs(a.sin_port));
    }
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0)
            serve(region, listeners);
        MergedFeedOptions options;
        for (int f = 0; f < kFeeds; ++f) {
            FeedOptions o;
            o.host = "127.0.0.1";
            o.port = ports[size_t(f)];
            o.silenceLimit = std::chrono::milliseconds(0);
            options.feeds.push_back(o);
        }
        MergedFeeds feeds(options);
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        feeds.start();
        int status = 0;
        waitpid(child, &status, 0);
        // The last bytes sent are read before the count.
        uint64_t frames = 0, last = ~uint64_t(0);
        while (frames != last) {
            last = frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            frames = 0;
            for (const MergedFeedState& s : feeds.feedStates())
                frames += s.frames;
        }
        feeds.stop();
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.SetIterationTime(wall);
        const uint64_t duplicates = feeds.merger().duplicates();
        state.counters["frames"] = double(frames);
        state.counters["frames_sent"] = double(region.copies);
        state.counters["replies_sent"] = double(region.replies);
        state.counters["accepted"] = double(feeds.merger().accepted());
        state.counters["duplicate_share"] = double(duplicates) / double(frames ? frames : 1);
        state.counters["cpu_us_per_msg"] = cpu * 1e6 / double(frames ? frames : 1);
        state.counters["cpu_cores"] = cpu / wall;
        state.counters["msgs_per_s"] = double(frames) / wall;
    }
    for (int s : listeners)
        close(s);
}
BENCHMARK(tenFeedsOverSockets)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The merger alone: ten feeds' frames offered in the order they arrive.
void mergerOffer(benchmark::State& state)
{
    const Region region = makeRegion(5, 2);
    struct Offered {
        double at;
        size_t feed;
        FeedFrame frame;
    };
    std::vector<Offered> order;
    for (size_t f = 0; f < region.heard.size(); ++f)
        for (const Copy& c : region.heard[f]) {
            Offered o{c.at, f, {}};
            std::memcpy(o.frame.bytes, c.frame.data(), 14);
            o.frame.length = 14;
            order.push_back(o);
        }
    std::stable_sort(order.begin(), order.end(), [](const Offered& a, const Offered& b) { return a.at < b.at; });
    ManualClock clock(1000000);
    FrameMerger merger(&clock);
    size_t i = 0;
    double base = 0;
    for (auto _ : state) {
        const Offered& o = order[i];
        clock.set(1000000 + uint64_t((base + o.at) * 1000));
        benchmark::DoNotOptimize(merger.offer(o.feed, o.frame));
        if (++i == order.size()) {
            i = 0;
            base += 10; // a later pass: nothing is a copy of the one before
        }
    }
    state.counters["duplicate_share"] = double(merger.duplicates()) / double(merger.duplicates() + merger.accepted());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(mergerOffer);

} // namespace
