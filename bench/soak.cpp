// Soak of the whole receiver (scripts/soak.sh runs it).
//
//   aerovane_soak frames FIRST-ADDRESS COUNT
//       Prints the frames of COUNT aircraft with addresses from FIRST-ADDRESS
//       (hex) on: identification, an even and an odd airborne position,
//       velocity, an all-call reply and altitude and identity replies, as
//       "*HEX;" lines for `aerovane-cli synth`.
//   aerovane_soak run [--hours N] [--gap S] RECORDING...
//       Streams the recordings in turn, each followed by S seconds of
//       receiver noise (default 60), through a pipe into the receiver (reader
//       and receiver threads, ring, demodulator, filter, table, background
//       work) on the signal's own clock, as fast as it takes them, until N
//       hours of signal (default 24) have been played. Every hour of signal
//       it prints the process's memory, threads, open files and the table.
#include "base/host.h"
#include "base/log.h"
#include "pipeline/radio.h"
#include "pipeline/signal_clock.h"
#include "base/stop_signal.h"
#include "sim/frames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

void printFrame(const std::vector<uint8_t>& f)
{
    std::putchar('*');
    for (uint8_t b : f)
        std::printf("%02X", b);
    std::puts(";");
}

int makeFrames(uint32_t first, int count)
{
    std::mt19937 rng(first);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        const uint32_t address = (first + uint32_t(i) * 7919u) & 0xFFFFFF;
        const double lat = 45.0 + 10.0 * unit(rng), lon = -5.0 + 15.0 * unit(rng);
        const int feet = 1000 + 25 * int(1400 * unit(rng));

        char callsign[9];
        std::snprintf(callsign, sizeof callsign, "SK%06X", address);
        printFrame(synthIdentification(address, callsign));
        for (int odd = 0; odd < 2; ++odd)
            printFrame(synthAirbornePosition(address, lat, lon, feet, odd != 0));
        printFrame(synthVelocity(address, 1 + rng() % 560, double(rng() % 360), 0));
        printFrame(synthAllCallReply(address));
        printFrame(synthAltitudeReply(address, feet));
        // Four octal digits, written as a decimal number.
        const uint32_t code = rng() & 07777;
        printFrame(synthIdentityReply(address, int((code >> 9) * 1000 + ((code >> 6) & 7) * 100 +
                                                   ((code >> 3) & 7) * 10 + (code & 7))));
    }
    return 0;
}

struct Usage {
    long rssKb = 0;
    int threads = 0;
    int files = 0;
};

Usage processUsage()
{
    Usage u;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> u.rssKb;
        else if (key == "Threads:")
            status >> u.threads;
        std::getline(status, key);
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++u.files;
    return u;
}

// Counts accepted messages (receiver thread).
class Counter : public MessageListener {
public:
    void onMessage(const ModesMessage&) override { ++messages; }
    uint64_t messages = 0;
};

int run(int hours, int gapSeconds, const std::vector<std::string>& recordings)
{
    std::signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("aerovane_soak: pipe");
        return 1;
    }
    ::fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);

    // The writer: each recording, then the gap of noise; over and over.
    std::atomic<bool> stopWriting{false};
    std::jthread writer([&] {
        std::vector<unsigned char> noise(size_t(2 * kSampleRate)); // one second
        std::mt19937 random(7);
        std::normal_distribution<double> sigma3(127.4, 3.0);
        for (auto& b : noise)
            b = static_cast<unsigned char>(std::clamp(std::lround(sigma3(random)), 0L, 255L));
        std::vector<char> buffer(1 << 20);
        auto put = [&](const char* p, size_t n) {
            while (n > 0 && !stopWriting) {
                const ssize_t w = ::write(pipeFds[1], p, n);
                if (w <= 0)
                    return false;
                p += w;
                n -= size_t(w);
            }
            return !stopWriting;
        };
        for (;;) {
            for (const std::string& path : recordings) {
                std::ifstream in(path, std::ios::binary);
                while (in) {
                    in.read(buffer.data(), std::streamsize(buffer.size()));
                    if (in.gcount() > 0 && !put(buffer.data(), size_t(in.gcount())))
                        goto done;
                }
                for (int s = 0; s < gapSeconds; ++s)
                    if (!put(reinterpret_cast<const char*>(noise.data()), noise.size()))
                        goto done;
            }
        }
    done:
        ::close(pipeFds[1]);
    });

    DiagnosticLog log(false);
    Counter counter;
    ReceiverOptions options;
    options.log = &log;
    options.logMessages = false;
    options.listeners.push_back(&counter);
    const uint64_t startMs = 1700000000000ull;
    SignalClock signal(startMs);
    std::atomic<CRadio*> radioSeen{nullptr};
    std::atomic<bool> done{false};
    const auto wallStart = std::chrono::steady_clock::now();
    int hour = 0;
    uint64_t messagesBefore = 0;
    std::printf("%5s %9s %9s %8s %6s %8s %10s\n", "hour", "wall s", "RSS MB", "threads", "files", "aircraft",
                "messages");
    std::fflush(stdout);
    options.slotObserver = [&](const MagBuffer&) {
        CRadio* radio = radioSeen.load();
        if (!radio || done)
            return;
        const uint64_t signalMs = signal.clock()->nowMilliseconds() - startMs;
        if (signalMs < uint64_t(hour + 1) * 3600000u)
            return;
        ++hour;
        const Usage u = processUsage();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::printf("%5d %9.1f %9.1f %8d %6d %8zu %10llu\n", hour, wall, double(u.rssKb) / 1024.0, u.threads, u.files,
                    radio->receiver().aircraft().count(),
                    static_cast<unsigned long long>(counter.messages - messagesBefore));
        std::fflush(stdout);
        messagesBefore = counter.messages;
        if (hour >= hours) {
            done = true;
            radio->receiver().requestStop();
        }
    };
    signal.attach(options);
    // Ctrl+C stops the receiver cleanly, as in the programs.
    StopSignal stop(StopMode::FlagOnce);
    options.stopRequested = [&stop] { return stop.requested(); };

    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = "/proc/self/fd/" + std::to_string(pipeFds[0]);
    {
        CRadio radio(source, std::move(options));
        radioSeen = &radio;
        radio.waitFinished();
        radioSeen = nullptr;
    }
    stopWriting = true;
    ::close(pipeFds[0]); // a writer waiting on a full pipe gets EPIPE
    writer.join();
    if (hour < hours) {
        std::fprintf(stderr, "aerovane_soak: the receiver ended after %d hours of signal\n", hour);
        return 1;
    }
    return 0;
}

int usage()
{
    std::fputs("Usage: aerovane_soak frames FIRST-ADDRESS COUNT\n"
               "       aerovane_soak run [--hours N] [--gap SECONDS] RECORDING...\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "frames")
        return makeFrames(uint32_t(std::strtoul(args[1].c_str(), nullptr, 16)), std::atoi(args[2].c_str()));
    if (args.empty() || args[0] != "run")
        return usage();
    int hours = 24, gap = 60;
    std::vector<std::string> recordings;
    for (size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "--hours" || args[i] == "--gap") && i + 1 < args.size()) {
            int& value = args[i] == "--hours" ? hours : gap;
            value = std::atoi(args[++i].c_str());
        } else if (args[i].starts_with("-"))
            return usage();
        else
            recordings.push_back(args[i]);
    }
    if (recordings.empty() || hours < 1 || gap < 0)
        return usage();
    return run(hours, gap, recordings);
}
