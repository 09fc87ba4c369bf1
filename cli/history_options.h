#pragma once
#include "base/options.h"
#include "history/recorder.h"

#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// --history [PATH], --no-history and --location, shared by the commands that
// receive (receive, net, replay).
struct CliHistoryOptions {
    bool on = false;      // --history given
    bool off = false;     // --no-history given
    std::string path;     // --history PATH
    std::string location; // --location LAT,LON
};

// "--history PATH" and "--history=PATH" become the rows' own form; the
// word after --history is a PATH unless it is an option, or the last word
// of a command that needs one argument of its own (replay's recording).
std::vector<std::string> historyArguments(const std::vector<std::string>& args, bool lastWordIsArgument);

// The rows of the table (taking values into `options`), and their help.
std::vector<Option> historyOptions(CliHistoryOptions& options);
// Help rows from `column` on (the command's other options' column).
std::string historyOptionsHelp(bool onByDefault, size_t column = 22);

// Where the history goes (the settings' file, else the default), or ""
// when it is off. A store that cannot be opened is said once on `err` and
// the command goes on without one.
class CliHistory {
public:
    // Starts the recorder for `command` when on (by default or asked);
    // false (after saying why) only for a wrong --location.
    bool start(const CliHistoryOptions& options, bool onByDefault, const char* command, std::ostream& err);
    // The recorder to listen to the messages (nullptr: none).
    HistoryRecorder* recorder() const { return recorder_.get(); }
    // Writes what is pending and says what was lost, if anything.
    void stop();
    ~CliHistory() { stop(); }

private:
    std::unique_ptr<HistoryRecorder> recorder_;
    std::ostream* err_ = nullptr;
    std::string command_;
    std::mutex errLock_;
};
