#pragma once
#include "pipeline/accept.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class AircraftTable;
class Clock;

// Where and how the outputs listen. A port below 0 turns that output off;
// 0 takes any free port (tests).
// An address as typed, with or without the brackets an IPv6 address is
// written in before a port ("[::1]" or "::1"): without them.
std::string unbracketedAddress(const std::string& address);
// An address to print before ":PORT": an IPv6 one in brackets.
std::string bracketedAddress(const std::string& address);

struct NetOutputOptions {
    std::string bindAddress = "127.0.0.1";
    int avrPort = 30002;
    int sbsPort = 30003;
    int beastPort = 30005;
    size_t maxClients = 64;
    // A client whose unsent data would grow beyond this is dropped.
    size_t clientBufferBytes = 1 << 20;
    // The kernel's send buffer of each client socket: bounds what a stuck
    // client holds there too (64 KiB still carries a busy sky across a link
    // of 300 ms round trip). 0: the system's default.
    int socketSendBuffer = 64 * 1024;
};

enum class NetFormat { Avr = 0, Sbs = 1, Beast = 2 };

// Serves the accepted messages to TCP clients as AVR text, BaseStation text
// and Beast binary, each on its own port. Messages come in on the receiver
// thread (onMessage), which only encodes them into a buffer; the sockets are
// served by a thread of the outputs' own, so a slow or stuck client can
// never hold the receiver up. Clients may send anything: it is read and
// thrown away.
class NetOutputs : public MessageListener {
public:
    // Time for the BaseStation lines (and the Beast counter of frames that
    // carry no sample position) comes from `clock` (nullptr: the process
    // clock); positions from `aircraft` (nullptr: none are given).
    explicit NetOutputs(NetOutputOptions options, Clock* clock = nullptr, const AircraftTable* aircraft = nullptr);
    ~NetOutputs() override;
    NetOutputs(const NetOutputs&) = delete;
    NetOutputs& operator=(const NetOutputs&) = delete;

    // Opens the listening sockets and starts serving. False with *error
    // saying which address could not be opened and why.
    bool start(std::string* error);
    // Sends what is queued (waiting up to `drainMs` for clients to take it),
    // then closes every socket and ends the thread.
    void stop(int drainMs = 1000);

    // The port an output listens on once started (0 when off).
    uint16_t port(NetFormat format) const;
    // Clients connected now, over all outputs (any thread).
    size_t clientCount() const;
    // Clients dropped because they fell too far behind (any thread).
    uint64_t clientsDropped() const;

    // Receiver thread.
    void onMessage(const ModesMessage& mm) override;
    // Positions come from the table of the path it is added to.
    void attached(MessagePath& path) override { aircraft_ = &path.aircraft(); }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    const AircraftTable* aircraft_;
};
