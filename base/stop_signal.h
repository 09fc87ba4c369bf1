#pragma once
#include <string>

#include <signal.h>

// What a stop signal (SIGINT or SIGTERM) does while a StopSignal lives.
enum class StopMode {
    // Each signal sets the flag.
    Flag,
    // The first signal sets the flag; a second ends the process as if it
    // were not caught, so that a stop that hangs can still be broken off.
    FlagOnce,
    // Each signal sets the flag and makes wakeFd() readable, for a loop
    // that waits on file descriptors.
    Wake,
    // The signal writes the held output (holdOutput) to standard output and
    // ends the process as it would have ended uncaught: for a loop that
    // waits in a read it cannot break off.
    WriteHeldAndEnd,
};

// SIGINT and SIGTERM caught for the life of one object: the constructor
// installs the handler, the destructor puts back the handlers that were
// there before. The handler does only what is safe in a signal handler: it
// sets a lock-free atomic flag, writes a byte to a pipe, or writes the held
// bytes with write(2). Signal handlers are the process's, so one StopSignal
// lives at a time.
class StopSignal {
public:
    explicit StopSignal(StopMode mode = StopMode::Flag);
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // False only in Wake mode when no pipe could be made: then no handler
    // was installed either.
    bool installed() const { return installed_; }
    // Whether a stop signal came since construction (any thread).
    bool requested() const;

    // Wake mode: readable once a signal has come (-1 when not installed).
    int wakeFd() const;
    // Reads one signal's byte from wakeFd().
    void takeWake() const;

    // WriteHeldAndEnd mode: the output to write when the signal comes
    // (nullptr: none). It must not change while the signal may come: change
    // it only while a Deferred lives in the only thread that runs.
    void holdOutput(const std::string* text);

    // Keeps stop signals to the calling thread waiting for the life of the
    // object (nothing for nullptr); they come when it ends.
    class Deferred {
    public:
        explicit Deferred(const StopSignal* stop);
        ~Deferred();
        Deferred(const Deferred&) = delete;
        Deferred& operator=(const Deferred&) = delete;

    private:
        bool active_;
        sigset_t previous_{}; // the thread's signal mask before
    };

private:
    StopMode mode_;
    bool installed_ = false;
    struct sigaction previousInt_ {}; // the handlers before
    struct sigaction previousTerm_ {};
};
