/*
 * Writes a synthetic recording of Mode S replies as 8-bit unsigned I/Q, built from frames read
 * from a file or standard input. synthCommand fills a SynthRequest; readFrames loads and checks
 * the frames; writeRecording streams the samples through synthStream callbacks, counts replies and
 * optionally writes a truth line for each. Command-line problems come back through readCommandLine
 * or usageError. Problems with the frame input exit with 2, problems with either output file exit
 * with 1, and success exits with 0.
 */
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/synth.h"

#include <fstream>
#include <limits>
#include <istream>
#include <optional>
#include <ostream>

namespace {

// Each path stays unset when its option or argument is not given.
struct SynthRequest {
    SynthOptions options;
    std::optional<std::string> out, truth, framesPath;
};

// The widest double bounds, so these checks set no limit of their own.
constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kHighest = std::numeric_limits<double>::max();

// "DB" or "MIN:MAX".
std::string takeSnr(SynthOptions& options, const std::string& value)
{
    // A colon anywhere selects the range form and its stricter check.
    const bool range = value.find(':') != std::string::npos;
    const auto snr = parseNumbers(value, ':', kLowest, kHighest);
    if (!range && !snr)
        return "bad SNR '" + value + "'";
    // "10:30" passes; "30:10" and "5:6:7" fail because MIN must not exceed MAX and the range needs
    // exactly two numbers.
    if (range && !(snr && snr->size() == 2 && (*snr)[0] <= (*snr)[1]))
        return "bad SNR range '" + value + "' (MIN:MAX with MIN <= MAX)";
    // A single value sets both ends: "20" gives a range of 20 to 20, so every reply has the same
    // SNR.
    options.snrMinDb = snr->front();
    options.snrMaxDb = snr->back();
    return {};
}

// The messages of bad numbers name the value.
auto badValue(std::string what, std::string bounds = "")
{
    // badValue("overlap fraction", " (0 to 1)") given "2" yields "bad overlap fraction '2' (0 to
    // 1)".
    return [what, bounds](const std::string& value) { return "bad " + what + " '" + value + "'" + bounds; };
}

CliCommand synthCommand(SynthRequest& r)
{
    SynthOptions& o = r.options;
    CliCommand command;
    command.name = "synth";
    command.table.options = {
        {"--out", "FILE", "the recording to write (required)", storeText(r.out)},
        {"--snr", "DB", "signal-to-noise ratio of every reply in dB (default 20)",
         [&o](const std::string& value) { return takeSnr(o, value); }},
        {"--snr", "MIN:MAX", "SNR drawn uniformly per reply", {}},
        {"--rate", "N", "mean replies per second of signal (default 1000)",
         storeNumber(o.rate, kAboveZero, kHighest,
                     badValue("rate", " (a finite number of replies per second above 0)"))},
        {"--seed", "N", "seed of the random choices (default 1)",
         storeNumber(o.seed, uint64_t(0), std::numeric_limits<uint64_t>::max(), badValue("seed"))},
        {"--overlap", "F", "fraction of replies that start inside the previous one (default 0)",
         storeNumber(o.overlap, 0.0, 1.0, badValue("overlap fraction", " (0 to 1)"))},
        {"--duration", "S", "seconds of signal; the frames repeat to fill it (default: each\nframe once)",
         storeNumber(o.duration, kAboveZero, 3600.0, badValue("duration", " (seconds, above 0, at most 3600)"))},
        {"--noise", "SIGMA", "receiver noise in LSB per I/Q component (default 3)",
         storeNumber(o.noiseSigma, 0.0, 100.0, badValue("noise", " (LSB, 0 to 100)"))},
        {"--truth", "FILE",
         "write one line per reply: first sample index, exact start in\nsamples, SNR in dB and the frame in hex",
         storeText(r.truth)},
        {"--help", "", "show this text", {}},
    };
    // Only one frames file is allowed; without one, frames are read from standard input.
    command.table.argument = [&r](size_t, const std::string& word) {
        if (r.framesPath)
            return std::string("only one frames file may be given");
        r.framesPath = word;
        return std::string();
    };
    command.usage = "Usage: aerovane-cli synth [OPTIONS] --out FILE [FRAMES-FILE]\n"
                    "\n"
                    "Writes a test recording of Mode S replies as 8-bit unsigned I/Q at 2.4 MHz (the\n"
                    "stick's cu8 format), with receiver noise, a random carrier phase per reply,\n"
                    "random spacing, clipping and quantisation. Frames are read one per line from\n"
                    "FRAMES-FILE or standard input: \"*HEX;\" or bare hex of 14 or 28 digits; blank\n"
                    "lines and lines starting with # are skipped.\n"
                    "\n"
                    "Options:\n" +
                    optionHelp(command.table.options, 21) +
                    "\n"
                    "SNR is the pulse power over the complex noise power in the 2.4 MHz bandwidth.\n";
    return command;
}

// The frames from FRAMES-FILE or standard input; false after saying why not.
bool readFrames(const SynthRequest& r, CliStreams io, std::vector<std::vector<uint8_t>>& frames)
{
    std::string error;
    // "-" and a missing path both read from standard input.
    if (r.framesPath && *r.framesPath != "-") {
        std::ifstream in(*r.framesPath);
        if (!in) {
            io.err << "aerovane-cli synth: cannot open '" << *r.framesPath << "'\n";
            return false;
        }
        if (!synthReadFrames(in, frames, error)) {
            io.err << "aerovane-cli synth: " << *r.framesPath << ": " << error << "\n";
            return false;
        }
    } else if (!synthReadFrames(io.in, frames, error)) {
        io.err << "aerovane-cli synth: " << error << "\n";
        return false;
    }
    // A file that parses but holds only blank or comment lines is still refused.
    if (frames.empty()) {
        io.err << "aerovane-cli synth: no frames given\n";
        return false;
    }
    return true;
}

// Writes the recording (and the truth file); returns the exit code.
int writeRecording(const SynthRequest& r, const std::vector<std::vector<uint8_t>>& frames, CliStreams io)
{
    std::ofstream file(*r.out, std::ios::binary | std::ios::trunc);
    if (!file) {
        io.err << "aerovane-cli synth: cannot write '" << *r.out << "'\n";
        return 1;
    }
    std::ofstream truthFile;
    if (r.truth) {
        truthFile.open(*r.truth, std::ios::trunc);
        if (!truthFile) {
            io.err << "aerovane-cli synth: cannot write '" << *r.truth << "'\n";
            return 1;
        }
    }
    // Replies are placed, written and forgotten as the signal is made, so a
    // long signal takes no more memory than a short one.
    uint64_t replies = 0;
    // Returns the total number of samples written; the first callback receives sample bytes, the
    // second each placed reply.
    const uint64_t total = synthStream(
        frames, r.options,
        [&](const uint8_t* bytes, size_t count) {
            file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
        },
        [&](const SynthReply& reply) {
            ++replies;
            if (r.truth)
                synthWriteTruthLine(truthFile, reply);
        });
    // Checked after close so that write errors still held in the buffer are caught too.
    file.close();
    if (!file) {
        io.err << "aerovane-cli synth: error writing '" << *r.out << "'\n";
        return 1;
    }
    if (r.truth) {
        truthFile.close();
        if (!truthFile) {
            io.err << "aerovane-cli synth: cannot write '" << *r.truth << "'\n";
            return 1;
        }
    }
    // The seconds are the sample count over the sample rate; at 2.4 MHz, 4,800,000 samples are 2
    // s.
    io.err << "aerovane-cli synth: " << replies << " replies, " << total << " samples ("
           << static_cast<double>(total) / kSynthSampleRate << " s) written to " << *r.out << "\n";
    return 0;
}

} // namespace

int cliSynth(const std::vector<std::string>& args, CliStreams io)
{
    SynthRequest request;
    const CliCommand command = synthCommand(request);
    if (const std::optional<int> done = readCommandLine(command, args, io))
        return *done;
    if (!request.out)
        return usageError(command, io, "--out FILE is required");
    std::vector<std::vector<uint8_t>> frames;
    if (!readFrames(request, io, frames))
        return 2;
    return writeRecording(request, frames, io);
}
