/*
 * Builds the --history and --no-history rows and their help, and runs a history recorder for the
 * receiving commands. historyArguments rewrites a --history followed by a path into
 * --history-path=PATH, so the value row reads it and a bare --history stays a flag.
 * CliHistory::start weighs the options against the stored settings, opens the store and wraps it
 * in a recorder. stop flushes it and reports losses, and the destructor calls stop. Lines written
 * to the error stream by the recorder's report and by stop are serialized by errLock_.
 */
#include "cli/history_options.h"

#include "cli/echo.h"
#include "history/history_paths.h"
#include "history/history_store.h"
#include "ui/settings.h"

#include <ostream>

namespace {
constexpr const char* kPathRow = "--history-path";
}

// With lastWordIsArgument, {"--history","h.db","rec.bin"} becomes
// {"--history-path=h.db","rec.bin"}, but {"--history","rec.bin"} keeps --history bare because
// rec.bin is the last word. An empty next word, or one starting with '-', also leaves it bare.
std::vector<std::string> historyArguments(const std::vector<std::string>& args, bool lastWordIsArgument)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--history=", 0) == 0) {
            // substr(10) skips the ten characters of "--history=", so "--history=" alone yields an
            // empty path, which the row's handler rejects.
            out.push_back(std::string(kPathRow) + "=" + a.substr(10));
        } else if (a == "--history" && i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-' &&
                   !(lastWordIsArgument && i + 2 == args.size())) {
            out.push_back(std::string(kPathRow) + "=" + args[++i]);
        } else {
            out.push_back(a);
        }
    }
    return out;
}

std::vector<Option> historyOptions(CliHistoryOptions& o)
{
    return {
        {"--history", "", "", storeTrue(o.on)},
        {kPathRow, "PATH",
         "",
         [&o](const std::string& value) {
             if (value.empty())
                 return std::string("--history needs a file name after '='");
             // A path turns recording on even without the bare flag.
             o.on = true;
             o.path = value;
             return std::string();
         }},
        {"--no-history", "", "", storeTrue(o.off)},
    };
}

// These rows have no handlers; optionHelp lays them out at the column of the command's other
// options, and the default path is read at call time.
std::string historyOptionsHelp(bool onByDefault, size_t column)
{
    std::vector<Option> rows = {
        {"--history [PATH]", "",
         std::string(onByDefault ? "keep the history (on by default) " : "keep a history of what is heard ") +
             "in PATH (default: the\nfile set in the desktop's Options -> History..., else\n" + defaultHistoryPath() +
             ")\nor a ClickHouse server: clickhouse://HOST:PORT/DATABASE",
         {}},
        {"--no-history", "", "keep no history (distances and coverage are counted from\n--location)", {}},
    };
    return optionHelp(rows, column);
}

bool CliHistory::start(const CliHistoryOptions& o, bool onByDefault, const char* command, std::ostream& err)
{
    err_ = &err;
    command_ = command;
    HistoryOptions options;
    // A location that does not parse stops the command; an empty one falls back to the stored
    // receiver location.
    if (!o.location.empty()) {
        options.location = parseReceiverLocation(o.location);
        if (!options.location) {
            err << "aerovane-cli " << command << ": --location wants LAT,LON in degrees, not '" << echoText(o.location)
                << "'\n";
            return false;
        }
    } else {
        options.location = Settings::receiverLocation();
    }
    const Settings::HistorySettings settings = Settings::history();
    // --no-history wins over everything. With neither flag, recording follows the settings only
    // for commands that record by default. For example, onByDefault true with history disabled in
    // the settings returns here with no recorder.
    if (o.off || (!o.on && !(onByDefault && settings.enabled)))
        return true;
    const std::string path = !o.path.empty() ? o.path : settings.file.toStdString();
    options.keepDays = int(settings.daysKept);
    // The callback writes through the err_ and command_ members, holds errLock_ and flushes each
    // line.
    options.report = [this](const std::string& line) {
        std::lock_guard<std::mutex> guard(errLock_);
        *err_ << "aerovane-cli " << command_ << ": " << line << "\n";
        err_->flush();
    };
    HistoryStatus status;
    // A store that fails to open is reported once, and start still returns true with recorder()
    // left null.
    std::unique_ptr<HistoryBackend> store = openHistoryStore(path, &status, false, options.report);
    if (!store) {
        err << "aerovane-cli " << command << ": history: " << status.message << "; receiving goes on without it\n";
        return true;
    }
    recorder_ = std::make_unique<HistoryRecorder>(std::move(store), options);
    return true;
}

void CliHistory::stop()
{
    // Returns at once when nothing was started, or after an earlier stop has reset recorder_. This
    // lets the destructor call stop again.
    if (!recorder_)
        return;
    recorder_->stop();
    const std::string lost = recorder_->lossSummary();
    if (!lost.empty()) {
        std::lock_guard<std::mutex> guard(errLock_);
        *err_ << "aerovane-cli " << command_ << ": " << lost << "\n";
    }
    recorder_.reset();
}
