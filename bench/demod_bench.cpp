// Demodulation plus decoding of whole ring slots, in samples per second.
#include "cli/synth.h"
#include "pipeline/accept.h"
#include "modes/crc.h"
#include "modes/demod.h"
#include "modes/sensitive_demod.h"
#include "modes/icao_filter.h"
#include "base/log.h"
#include "tracking/aircraft.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <memory>
#include <new>
#include <vector>

// Counts C++ allocations so the benchmarks can show that the sample path
// makes none (after the first pass has created the aircraft records).
static std::atomic<uint64_t> allocationCount{0};

// The replaced allocation functions are all malloc/free based, so the
// pairing below is consistent; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr uint32_t kSlotSamples = 131072;
constexpr uint32_t kOverlap = 326;

// A stream of magnitudes laid out so that slot k is a view at k * kSlotSamples:
// its first kOverlap samples are the previous slot's last new samples.
struct SlotStream {
    std::vector<uint16_t> samples;
    uint32_t slots = 0;
    size_t replies = 0;
};

SlotStream makeStream(const std::vector<std::vector<uint8_t>>& frames, double seconds, double snrMin,
                      double snrMax, double rate, double noiseSigma = 3.0)
{
    SynthOptions options;
    options.noiseSigma = noiseSigma;
    options.seed = 7;
    options.duration = seconds;
    options.rate = rate;
    options.snrMinDb = snrMin;
    options.snrMaxDb = snrMax;
    uint64_t total = 0;
    std::vector<SynthReply> replies;
    if (!frames.empty())
        replies = synthSchedule(frames, options, &total);
    else
        total = static_cast<uint64_t>(seconds * kSynthSampleRate);
    const std::vector<uint8_t> iq = synthRenderToMemory(replies, total, options);

    SlotStream s;
    s.slots = static_cast<uint32_t>(total / kSlotSamples);
    s.samples.assign(size_t(s.slots) * kSlotSamples + kOverlap, 0);
    // The stream starts with a zeroed overlap, as the first slot after start-up does.
    synthMagnitudes(iq.data(), size_t(s.slots) * kSlotSamples, s.samples.data() + kOverlap);
    s.replies = replies.size();
    return s;
}

// Traffic of a busy site: airborne positions of 40 aircraft, all-call
// replies, and address/parity surveillance replies (DF 4 and DF 5).
std::vector<std::vector<uint8_t>> trafficFrames()
{
    std::vector<std::vector<uint8_t>> frames;
    for (int a = 0; a < 40; ++a) {
        const uint32_t address = 0x400000 + a * 0x1111;
        const double lat = 51.0 + a * 0.01, lon = -0.5 + a * 0.013;
        frames.push_back(synthAirbornePosition(address, lat, lon, 30000 + a * 100, false));
        frames.push_back(synthAirbornePosition(address, lat, lon, 30000 + a * 100, true));
        frames.push_back(synthBuildFrame({0x5D, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)}));
        frames.push_back(synthBuildFrame({0x20, 0x00, 0x17, 0x30}, address));
        frames.push_back(synthBuildFrame({0x28, 0x00, 0x0A, 0x40}, address));
    }
    return frames;
}

// A message path without the log's verbose lines; the candidates go to a
// log that is off.
DiagnosticLog quietLog{false};

std::unique_ptr<MessagePath> prepareCore() { return std::make_unique<MessagePath>(); }

// One pass of a path over a slot: the default demodulator, or the sensitive
// one when `sensitive` is set.
struct Demodulator {
    explicit Demodulator(bool sensitive) : sensitive(sensitive ? std::make_unique<SensitiveDemodulator>() : nullptr) {}
    void operator()(const MagBuffer& slot, MessagePath& path)
    {
        if (sensitive)
            sensitive->demodulate(slot, path.filter(), path, quietLog);
        else
            demodulate2400(slot, path.filter(), path, quietLog);
    }
    std::unique_ptr<SensitiveDemodulator> sensitive;
};

void runSlots(benchmark::State& state, const SlotStream& s, bool sensitive = false)
{
    auto path = prepareCore();
    Demodulator demodulate(sensitive);
    uint64_t allocations = 0;
    bool first = true;
    for (auto _ : state) {
        const uint64_t before = allocationCount.load(std::memory_order_relaxed);
        for (uint32_t k = 0; k < s.slots; ++k) {
            MagBuffer slot;
            slot.data = const_cast<uint16_t*>(s.samples.data()) + size_t(k) * kSlotSamples;
            slot.length = kSlotSamples;
            demodulate(slot, *path);
        }
        benchmark::ClobberMemory();
        if (!first)
            allocations += allocationCount.load(std::memory_order_relaxed) - before;
        first = false;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.slots * kSlotSamples);
    state.counters["replies"] = double(s.replies);
    state.counters["aircraft"] = double(path->aircraft().count());
    // Allocations during the passes after the first (which adds the aircraft).
    state.counters["allocations"] = double(allocations);
}

// Receiver noise only, at a noise floor of 3 LSB per component (the
// argument), and a louder one of 10 LSB where fewer neighbouring samples tie.
void BM_DemodNoiseOnly(benchmark::State& state)
{
    static const SlotStream quiet = makeStream({}, 0.5, 0, 0, 0, 3.0);
    static const SlotStream loud = makeStream({}, 0.5, 0, 0, 0, 10.0);
    runSlots(state, state.range(0) >= 10 ? loud : quiet, state.range(1) != 0);
}
// Second argument: 1 for the sensitive path.
BENCHMARK(BM_DemodNoiseOnly)->Args({3, 0})->Args({10, 0})->Args({3, 1})->Args({10, 1})->Unit(benchmark::kMillisecond);

void BM_DemodTraffic(benchmark::State& state)
{
    // About 1000 replies per second at SNR 3..30 dB.
    static const SlotStream stream = makeStream(trafficFrames(), 1.0, 3, 30, 1000);
    runSlots(state, stream, state.range(0) != 0);
}
// Argument: 1 for the sensitive path; the two run back to back on the same signal.
BENCHMARK(BM_DemodTraffic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// CPU per second of signal of both paths, back to back on the same samples
// (each pass on a fresh message path, timed by the thread's CPU clock), and
// their ratio: sensitive / default. The signal is a cu8 recording named by
// AEROVANE_BENCH_RECORDING, else the argument picks a synthesised one:
// 0 busy traffic (as BM_DemodTraffic, 2 s), 1 receiver noise alone (2 s).
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

SlotStream recordingStream(const char* path)
{
    SlotStream s;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return s;
    std::vector<uint8_t> iq;
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        iq.insert(iq.end(), buffer, buffer + n);
    std::fclose(f);
    s.slots = uint32_t(iq.size() / 2 / kSlotSamples);
    s.samples.assign(size_t(s.slots) * kSlotSamples + kOverlap, 0);
    synthMagnitudes(iq.data(), size_t(s.slots) * kSlotSamples, s.samples.data() + kOverlap);
    return s;
}

void BM_SensitiveCpuRatio(benchmark::State& state)
{
    static const SlotStream traffic = makeStream(trafficFrames(), 2.0, 3, 30, 1000);
    static const SlotStream noise = makeStream({}, 2.0, 0, 0, 0, 3.0);
    static const char* recording = std::getenv("AEROVANE_BENCH_RECORDING");
    static const SlotStream file = recording ? recordingStream(recording) : SlotStream{};
    const SlotStream& s = recording ? file : state.range(0) == 0 ? traffic : noise;
    if (s.slots == 0) {
        state.SkipWithError("no samples (AEROVANE_BENCH_RECORDING unreadable or too short)");
        return;
    }
    double spent[2] = {0, 0};
    for (auto _ : state) {
        for (int sensitive = 0; sensitive < 2; ++sensitive) {
            auto path = prepareCore();
            Demodulator demodulate(sensitive != 0);
            const double start = threadSeconds();
            for (uint32_t k = 0; k < s.slots; ++k) {
                MagBuffer slot;
                slot.data = const_cast<uint16_t*>(s.samples.data()) + size_t(k) * kSlotSamples;
                slot.length = kSlotSamples;
                demodulate(slot, *path);
            }
            spent[sensitive] += threadSeconds() - start;
        }
    }
    const double signal = double(s.slots) * kSlotSamples / kSynthSampleRate * double(state.iterations());
    state.counters["default_ms_per_s"] = 1000 * spent[0] / signal;
    state.counters["sensitive_ms_per_s"] = 1000 * spent[1] / signal;
    state.counters["ratio"] = spent[1] / spent[0];
}
BENCHMARK(BM_SensitiveCpuRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

namespace {

// Sensitivity: the fraction of 2000 extended squitters recovered exactly at
// a given SNR (noise 3 LSB per component, 1000 replies per second, no
// overlap). Run with --benchmark_filter=Sensitivity; "recovered" is the
// fraction, "invented" the frames that were never sent (address/parity
// replies that noise made match a known address). The seed is 1, or
// AEROVANE_SENSITIVITY_SEED.
struct SensitivityCount {
    std::set<std::string>* sent;
    size_t recovered = 0, invented = 0;
};

struct SensitivityListener : MessageListener {
    explicit SensitivityListener(SensitivityCount& count) : count(count) {}
    void onMessage(const ModesMessage& mm) override;
    SensitivityCount& count;
};

void SensitivityListener::onMessage(const ModesMessage& mm)
{
    SensitivityCount* c = &count;
    const std::string hex = synthHex(std::vector<uint8_t>(mm.frame, mm.frame + mm.bitCount / 8));
    if (c->sent->erase(hex))
        ++c->recovered;
    else {
        ++c->invented;
        if (std::getenv("AEROVANE_BENCH_VERBOSE"))
            std::fprintf(stderr, "not sent: %s\n", hex.c_str());
    }
}

void BM_Sensitivity(benchmark::State& state)
{
    const double snr = double(state.range(0));
    std::vector<std::vector<uint8_t>> frames;
    for (int a = 0; a < 1000; ++a) {
        const uint32_t address = 0x300000 + a * 7;
        frames.push_back(synthAirbornePosition(address, 40 + a * 0.01, 5 + a * 0.01, 25000, false));
        frames.push_back(synthAirbornePosition(address, 40 + a * 0.01, 5 + a * 0.01, 25000, true));
    }
    SynthOptions options;
    const char* seed = std::getenv("AEROVANE_SENSITIVITY_SEED");
    options.seed = seed ? std::strtoull(seed, nullptr, 10) : 1;
    options.snrMinDb = options.snrMaxDb = snr;
    options.rate = 1000;
    uint64_t total = 0;
    const auto replies = synthSchedule(frames, options, &total);
    const std::vector<uint8_t> iq = synthRenderToMemory(replies, total, options);
    const uint32_t slots = uint32_t((total + kSlotSamples - 1) / kSlotSamples);
    std::vector<uint16_t> samples(size_t(slots) * kSlotSamples + kOverlap, 0);
    synthMagnitudes(iq.data(), total, samples.data() + kOverlap);

    std::set<std::string> sent;
    for (const auto& r : replies)
        sent.insert(synthHex(r.frame));
    SensitivityCount count{&sent};
    for (auto _ : state) {
        auto path = prepareCore();
        Demodulator demodulate(state.range(1) != 0);
        SensitivityListener listener(count);
        path->addListener(listener);
        for (uint32_t k = 0; k < slots; ++k) {
            MagBuffer slot;
            slot.data = samples.data() + size_t(k) * kSlotSamples;
            slot.length = kSlotSamples;
            demodulate(slot, *path);
        }
    }
    state.counters["recovered"] = double(count.recovered) / double(replies.size());
    state.counters["invented"] = double(count.invented);
    state.counters["replies"] = double(replies.size());
}
// Arguments: SNR in dB, then 0 for the default path, 1 for the sensitive one.
BENCHMARK(BM_Sensitivity)
    ->ArgsProduct({{0, 3, 6, 9, 12, 15, 20}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
