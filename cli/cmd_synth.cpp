#include "cli/commands.h"
#include "cli/synth.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>

namespace {

const char kUsage[] =
    "Usage: aerovane-cli synth [OPTIONS] --out FILE [FRAMES-FILE]\n"
    "\n"
    "Writes a test recording of Mode S replies as 8-bit unsigned I/Q at 2.4 MHz (the\n"
    "stick's cu8 format), with receiver noise, a random carrier phase per reply,\n"
    "random spacing, clipping and quantisation. Frames are read one per line from\n"
    "FRAMES-FILE or standard input: \"*HEX;\" or bare hex of 14 or 28 digits; blank\n"
    "lines and lines starting with # are skipped.\n"
    "\n"
    "Options:\n"
    "  --out FILE         the recording to write (required)\n"
    "  --snr DB           signal-to-noise ratio of every reply in dB (default 20)\n"
    "  --snr MIN:MAX      SNR drawn uniformly per reply\n"
    "  --rate N           mean replies per second of signal (default 1000)\n"
    "  --seed N           seed of the random choices (default 1)\n"
    "  --overlap F        fraction of replies that start inside the previous one (default 0)\n"
    "  --duration S       seconds of signal; the frames repeat to fill it (default: each\n"
    "                     frame once)\n"
    "  --noise SIGMA      receiver noise in LSB per I/Q component (default 3)\n"
    "  --truth FILE       write one line per reply: first sample index, exact start in\n"
    "                     samples, SNR in dB and the frame in hex\n"
    "  --help             show this text\n"
    "\n"
    "SNR is the pulse power over the complex noise power in the 2.4 MHz bandwidth.\n";

// A finite number: strtod also reads "nan" and "inf", which no option means.
bool parseDouble(const std::string& s, double& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(v);
}

bool parseUnsigned(const std::string& s, uint64_t& v)
{
    if (s.empty() || s[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoull(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

} // namespace

int cliSynth(const std::vector<std::string>& args, CliStreams io)
{
    SynthOptions options;
    std::optional<std::string> out, truth, framesPath;
    auto fail = [&](const std::string& message) {
        io.err << "aerovane-cli synth: " << message << "\n\n" << kUsage;
        return 2;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return 0;
        }
        const bool takesValue = a == "--out" || a == "--snr" || a == "--rate" || a == "--seed" ||
                                a == "--overlap" || a == "--duration" || a == "--truth" || a == "--noise";
        if (takesValue) {
            if (i + 1 >= args.size())
                return fail("option '" + a + "' needs a value");
            const std::string& v = args[++i];
            if (a == "--out") {
                out = v;
            } else if (a == "--truth") {
                truth = v;
            } else if (a == "--snr") {
                const size_t colon = v.find(':');
                double lo, hi;
                if (colon == std::string::npos) {
                    if (!parseDouble(v, lo))
                        return fail("bad SNR '" + v + "'");
                    hi = lo;
                } else if (!parseDouble(v.substr(0, colon), lo) || !parseDouble(v.substr(colon + 1), hi) || hi < lo) {
                    return fail("bad SNR range '" + v + "' (MIN:MAX with MIN <= MAX)");
                }
                options.snrMinDb = lo;
                options.snrMaxDb = hi;
            } else if (a == "--rate") {
                if (!parseDouble(v, options.rate) || !(options.rate > 0))
                    return fail("bad rate '" + v + "' (a finite number of replies per second above 0)");
            } else if (a == "--seed") {
                if (!parseUnsigned(v, options.seed))
                    return fail("bad seed '" + v + "'");
            } else if (a == "--overlap") {
                if (!parseDouble(v, options.overlap) || options.overlap < 0 || options.overlap > 1)
                    return fail("bad overlap fraction '" + v + "' (0 to 1)");
            } else if (a == "--duration") {
                if (!parseDouble(v, options.duration) || !(options.duration > 0) || options.duration > 3600)
                    return fail("bad duration '" + v + "' (seconds, above 0, at most 3600)");
            } else if (a == "--noise") {
                if (!parseDouble(v, options.noiseSigma) || options.noiseSigma < 0 || options.noiseSigma > 100)
                    return fail("bad noise '" + v + "' (LSB, 0 to 100)");
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option '" + a + "'");
        } else if (framesPath) {
            return fail("only one frames file may be given");
        } else {
            framesPath = a;
        }
    }
    if (!out)
        return fail("--out FILE is required");

    std::vector<std::vector<uint8_t>> frames;
    std::string error;
    if (framesPath && *framesPath != "-") {
        std::ifstream in(*framesPath);
        if (!in) {
            io.err << "aerovane-cli synth: cannot open '" << *framesPath << "'\n";
            return 2;
        }
        if (!synthReadFrames(in, frames, error)) {
            io.err << "aerovane-cli synth: " << *framesPath << ": " << error << "\n";
            return 2;
        }
    } else if (!synthReadFrames(io.in, frames, error)) {
        io.err << "aerovane-cli synth: " << error << "\n";
        return 2;
    }
    if (frames.empty()) {
        io.err << "aerovane-cli synth: no frames given\n";
        return 2;
    }

    std::ofstream file(*out, std::ios::binary | std::ios::trunc);
    if (!file) {
        io.err << "aerovane-cli synth: cannot write '" << *out << "'\n";
        return 1;
    }
    std::ofstream truthFile;
    if (truth) {
        truthFile.open(*truth, std::ios::trunc);
        if (!truthFile) {
            io.err << "aerovane-cli synth: cannot write '" << *truth << "'\n";
            return 1;
        }
    }
    // Replies are placed, written and forgotten as the signal is made, so a
    // long signal takes no more memory than a short one.
    uint64_t replies = 0;
    const uint64_t total = synthStream(
        frames, options,
        [&](const uint8_t* bytes, size_t count) {
            file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
        },
        [&](const SynthReply& reply) {
            ++replies;
            if (truth)
                synthWriteTruthLine(truthFile, reply);
        });
    file.close();
    if (!file) {
        io.err << "aerovane-cli synth: error writing '" << *out << "'\n";
        return 1;
    }
    if (truth) {
        truthFile.close();
        if (!truthFile) {
            io.err << "aerovane-cli synth: cannot write '" << *truth << "'\n";
            return 1;
        }
    }
    io.err << "aerovane-cli synth: " << replies << " replies, " << total << " samples ("
           << static_cast<double>(total) / kSynthSampleRate << " s) written to " << *out << "\n";
    return 0;
}
