#include "cli/synth.h"
#include "cli/frame_text.h"
#include "modes/crc.h"
#include "receiver/magnitude.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

namespace {

// xoshiro256** seeded through splitmix64: fast and the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed)
    {
        uint64_t x = seed;
        for (auto& s : s_) {
            x += 0x9E3779B97F4A7C15ULL;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            s = z ^ (z >> 31);
        }
    }
    uint64_t next()
    {
        const uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double exponential(double mean) { return -mean * std::log1p(-uniform()); }
    // A pair of independent standard normal values (Box-Muller).
    void normalPair(double& a, double& b)
    {
        const double u = 1.0 - uniform();
        const double v = uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        a = r * std::cos(2 * M_PI * v);
        b = r * std::sin(2 * M_PI * v);
    }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};


// Pulses of one reply, in microseconds from its start: four preamble pulses,
// then one per bit (first half for 1, second half for 0). Each lasts 0.5 us.
template <typename F>
void forEachPulse(const std::vector<uint8_t>& frame, F&& pulse)
{
    static const double kPreamble[4] = {0.0, 1.0, 3.5, 4.5};
    for (double p : kPreamble)
        pulse(p);
    const int bits = static_cast<int>(frame.size()) * 8;
    for (int k = 0; k < bits; ++k) {
        const bool one = (frame[k / 8] >> (7 - k % 8)) & 1;
        pulse(8.0 + k + (one ? 0.0 : 0.5));
    }
}

// Adds a pulse covering [t0, t1) samples, integrated over each sample period
// (the stick's filtering and decimation seen as a boxcar), into [first, first+count).
template <typename Add>
void integratePulse(double t0, double t1, int64_t first, int64_t count, Add&& add)
{
    int64_t k0 = static_cast<int64_t>(std::floor(t0));
    const int64_t k1 = static_cast<int64_t>(std::ceil(t1));
    for (int64_t k = k0; k < k1; ++k) {
        if (k < first || k >= first + count)
            continue;
        const double cover = std::min(t1, double(k + 1)) - std::max(t0, double(k));
        if (cover > 0)
            add(k - first, cover);
    }
}

} // namespace

bool synthParseFrame(const std::string& line, std::vector<uint8_t>& frame)
{
    size_t b = 0, e = line.size();
    while (b < e && std::isspace(static_cast<unsigned char>(line[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1])))
        --e;
    if (b < e && line[b] == '*') {
        if (line[e - 1] != ';')
            return false;
        ++b;
        --e;
    }
    uint8_t bytes[14];
    const int n = parseFrameHex(std::string_view(line).substr(b, e - b), bytes, nullptr);
    frame.assign(bytes, bytes + n);
    return n > 0;
}

bool synthReadFrames(std::istream& in, std::vector<std::vector<uint8_t>>& frames, std::string& error)
{
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::vector<uint8_t> frame;
        if (!synthParseFrame(line, frame)) {
            error = "line " + std::to_string(number) + ": not a frame of 14 or 28 hex digits: " + line;
            return false;
        }
        frames.push_back(std::move(frame));
    }
    return true;
}

double synthReplySamples(int bytes) { return (8.0 + bytes * 8) * kSynthSamplesPerUs; }

double synthAmplitudeForSnr(double snrDb, double noiseSigma)
{
    const double sigma = noiseSigma > 0 ? noiseSigma : 3.0;
    return sigma * std::sqrt(2.0 * std::pow(10.0, snrDb / 10.0));
}

std::vector<SynthReply> synthSchedule(const std::vector<std::vector<uint8_t>>& frames,
                                      const SynthOptions& options, uint64_t* totalSamples)
{
    std::vector<SynthReply> replies;
    Random rng(options.seed ^ 0x5CEDULL);
    const double lead = options.leadSeconds * kSynthSampleRate;
    const double end = options.duration > 0 ? options.duration * kSynthSampleRate : 0.0;
    const double meanSpacing = options.rate > 0 ? kSynthSampleRate / options.rate : 2400.0;
    // Replies that do not overlap keep a small guard after the previous one.
    const double guard = 2.0 * kSynthSamplesPerUs;

    double cursor = lead;        // earliest start for the next reply
    double previousStart = -1, previousLength = 0;
    size_t index = 0;
    if (!frames.empty()) {
        for (;;) {
            const auto& frame = frames[index % frames.size()];
            const double length = synthReplySamples(static_cast<int>(frame.size()));
            SynthReply r;
            r.frame = frame;
            if (previousStart >= 0 && options.overlap > 0 && rng.uniform() < options.overlap) {
                r.start = previousStart + rng.uniform(0.1, 0.9) * previousLength;
                r.overlapped = true;
            } else {
                // Exponential spacing around the mean, less what the reply itself takes.
                const double slack = std::max(0.0, meanSpacing - length - guard);
                r.start = cursor + (previousStart < 0 ? rng.uniform() * slack : rng.exponential(slack));
            }
            if (end > 0 && r.start + length + lead > end)
                break;
            r.snrDb = options.snrMinDb == options.snrMaxDb ? options.snrMinDb
                                                           : rng.uniform(options.snrMinDb, options.snrMaxDb);
            r.amplitude = synthAmplitudeForSnr(r.snrDb, options.noiseSigma);
            r.phase = rng.uniform(0, 2 * M_PI);
            previousStart = r.start;
            previousLength = length;
            cursor = std::max(cursor, r.start + length + guard);
            replies.push_back(std::move(r));
            ++index;
            if (end <= 0 && index >= frames.size())
                break;
        }
    }
    std::sort(replies.begin(), replies.end(),
              [](const SynthReply& a, const SynthReply& b) { return a.start < b.start; });
    double last = lead;
    for (const auto& r : replies)
        last = std::max(last, r.start + synthReplySamples(static_cast<int>(r.frame.size())));
    const double total = end > 0 ? end : last + lead;
    if (totalSamples)
        *totalSamples = static_cast<uint64_t>(std::ceil(total));
    return replies;
}

void synthRender(const std::vector<SynthReply>& replies, uint64_t totalSamples,
                 const SynthOptions& options,
                 const std::function<void(const uint8_t* bytes, size_t count)>& sink)
{
    constexpr int64_t kChunk = 1 << 18;
    std::vector<double> iBuf(kChunk), qBuf(kChunk);
    std::vector<uint8_t> out(2 * kChunk);
    Random noise(options.seed);
    size_t firstReply = 0;
    const double maxReply = synthReplySamples(14);
    for (uint64_t base = 0; base < totalSamples; base += kChunk) {
        const int64_t count = static_cast<int64_t>(std::min<uint64_t>(kChunk, totalSamples - base));
        std::fill(iBuf.begin(), iBuf.begin() + count, 0.0);
        std::fill(qBuf.begin(), qBuf.begin() + count, 0.0);
        while (firstReply < replies.size() && replies[firstReply].start + maxReply + 1 < double(base))
            ++firstReply;
        for (size_t r = firstReply; r < replies.size(); ++r) {
            const SynthReply& reply = replies[r];
            if (reply.start >= double(base + count))
                break;
            const double ci = reply.amplitude * std::cos(reply.phase);
            const double cq = reply.amplitude * std::sin(reply.phase);
            forEachPulse(reply.frame, [&](double us) {
                const double t0 = reply.start + us * kSynthSamplesPerUs;
                integratePulse(t0, t0 + 0.5 * kSynthSamplesPerUs, static_cast<int64_t>(base), count,
                               [&](int64_t k, double cover) {
                                   iBuf[k] += ci * cover;
                                   qBuf[k] += cq * cover;
                               });
            });
        }
        for (int64_t k = 0; k < count; ++k) {
            double ni = 0, nq = 0;
            if (options.noiseSigma > 0) {
                noise.normalPair(ni, nq);
                ni *= options.noiseSigma;
                nq *= options.noiseSigma;
            }
            // Byte b stands for b - 127.5: take the nearest and clip like the stick's ADC.
            auto quantise = [](double x) {
                const double b = std::floor(x + 128.0);
                return static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
            };
            out[2 * k] = quantise(iBuf[k] + ni);
            out[2 * k + 1] = quantise(qBuf[k] + nq);
        }
        sink(out.data(), static_cast<size_t>(2 * count));
    }
}

std::vector<uint8_t> synthRenderToMemory(const std::vector<SynthReply>& replies,
                                         uint64_t totalSamples, const SynthOptions& options)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * totalSamples);
    synthRender(replies, totalSamples, options,
                [&](const uint8_t* b, size_t n) { bytes.insert(bytes.end(), b, b + n); });
    return bytes;
}

void synthAddEnvelope(std::vector<double>& envelope, const SynthReply& reply)
{
    forEachPulse(reply.frame, [&](double us) {
        const double t0 = reply.start + us * kSynthSamplesPerUs;
        integratePulse(t0, t0 + 0.5 * kSynthSamplesPerUs, 0, static_cast<int64_t>(envelope.size()),
                       [&](int64_t k, double cover) { envelope[k] += reply.amplitude * cover; });
    });
}

std::string synthHex(const std::vector<uint8_t>& frame)
{
    std::string s;
    appendFrameHex(s, frame.data(), frame.size());
    return s;
}

void synthWriteTruth(std::ostream& out, const std::vector<SynthReply>& replies)
{
    char buf[64];
    for (const auto& r : replies) {
        std::snprintf(buf, sizeof buf, "%llu %.3f %.2f ",
                      static_cast<unsigned long long>(std::floor(r.start)), r.start, r.snrDb);
        out << buf << synthHex(r.frame) << "\n";
    }
}

std::vector<uint8_t> synthBuildFrame(const std::vector<uint8_t>& data, uint32_t overlay)
{
    std::vector<uint8_t> frame(data);
    frame.resize(data.size() + 3, 0);
    crcSetParity(frame.data(), static_cast<int>(frame.size() * 8), overlay);
    return frame;
}

namespace {
// Number of longitude zones (NZ = 15) at a latitude.
int longitudeZones(double lat)
{
    if (std::fabs(lat) >= 87.0)
        return lat == 87.0 || lat == -87.0 ? 2 : 1;
    if (lat == 0)
        return 59;
    const double a = 1 - std::cos(M_PI / (2 * 15));
    const double b = std::cos(M_PI / 180.0 * std::fabs(lat));
    return static_cast<int>(std::floor(2 * M_PI / std::acos(1 - a / (b * b))));
}
} // namespace

std::vector<uint8_t> synthAirbornePosition(uint32_t address, double lat, double lon, int altitudeFeet,
                                           bool odd)
{
    const double i = odd ? 1 : 0;
    const double dlat = 360.0 / (60 - i);
    auto mod = [](double a, double b) { return a - b * std::floor(a / b); };
    const double yz = std::floor(131072.0 * mod(lat, dlat) / dlat + 0.5);
    const double rlat = dlat * (yz / 131072.0 + std::floor(lat / dlat));
    const int nl = longitudeZones(rlat) - static_cast<int>(i);
    const double dlon = 360.0 / std::max(nl, 1);
    const double xz = std::floor(131072.0 * mod(lon, dlon) / dlon + 0.5);
    const uint32_t latField = static_cast<uint32_t>(yz) & 0x1FFFF;
    const uint32_t lonField = static_cast<uint32_t>(xz) & 0x1FFFF;
    const uint32_t n = static_cast<uint32_t>((altitudeFeet + 1000) / 25);
    const uint32_t alt = ((n & 0x7F0) << 1) | 0x10 | (n & 0xF);

    // ME: type 11 (5), surveillance status 0 (2), single antenna 0 (1),
    // altitude (12), time 0 (1), format (1), latitude (17), longitude (17).
    uint64_t me = 0;
    me = (me << 5) | 11;
    me = (me << 3) | 0;
    me = (me << 12) | alt;
    me = (me << 1) | 0;
    me = (me << 1) | (odd ? 1 : 0);
    me = (me << 17) | latField;
    me = (me << 17) | lonField;
    std::vector<uint8_t> data = {static_cast<uint8_t>(0x8D), static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    for (int b = 6; b >= 0; --b)
        data.push_back(static_cast<uint8_t>(me >> (8 * b)));
    return synthBuildFrame(data);
}

void synthMagnitudes(const uint8_t* iq, size_t samples, uint16_t* out)
{
    static const MagnitudeTable table;
    for (size_t k = 0; k < samples; ++k)
        out[k] = table[static_cast<size_t>(iq[2 * k + 1]) * 256 + iq[2 * k]];
}
