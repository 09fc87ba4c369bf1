/*
 * Serves accepted messages to TCP clients over three listening ports, with one io_context run on a
 * thread of its own. On the receiver thread, onMessage encodes each message only for formats that
 * have clients. It appends the result under pendingMutex to a per-format pending string and posts
 * at most one flush at a time. On the network thread, flush takes the pending strings and appends
 * them to each client's queue. A client is dropped when its unsent data would pass the configured
 * limit. Each client has at most one async_write in flight. start must run before messages flow,
 * and stop drains, closes every socket and joins the thread.
 */
#include "net/outputs.h"

#include "base/clock.h"
#include "net/formats.h"
#include "tracking/aircraft.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

using asio::ip::tcp;

namespace {
// Every per-format array is indexed 0 AVR, 1 SBS, 2 Beast, the same order as the NetFormat values.
constexpr int kFormats = 3;
// Encoded data waiting for the network thread; beyond this (the thread is
// stuck) further messages are not queued.
constexpr size_t kPendingLimit = size_t(8) << 20;

const char* formatName(int f)
{
    static const char* const names[] = {"AVR", "SBS", "Beast"};
    return names[f];
}
} // namespace

// Everything the two threads share. The comments on each group say which thread may touch it.
struct NetOutputs::Impl {
    // Held by shared_ptr so that pending read and write handlers keep the client alive after
    // close() removes it from the list.
    struct Client : std::enable_shared_from_this<Client> {
        explicit Client(tcp::socket s, int f) : socket(std::move(s)), format(f) {}
        tcp::socket socket;
        int format;
        // New data collects in queued while sending holds the buffer that async_write is reading.
        // The two swap when a write finishes.
        std::string queued, sending;
        // True while an async_write is in flight, so write() never starts a second one on the same
        // socket.
        bool writing = false;
        // Makes close() run only once, and tells a finishing write handler that close() has
        // already taken its bytes off `unsent`.
        bool closed = false;
        // Receives whatever the client sends. The bytes are never looked at.
        std::array<char, 512> discard;
    };

    NetOutputOptions options;
    Clock& clock;
    asio::io_context io;
    // Keeps io.run() from returning while there is no socket work. stop() resets it so the thread
    // can end.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    std::unique_ptr<tcp::acceptor> acceptors[kFormats];
    // Actual bound ports, so a wanted port of 0 reports the one the system chose.
    uint16_t ports[kFormats] = {0, 0, 0};
    bool started = false;

    // Network thread only.
    std::vector<std::shared_ptr<Client>> clients;

    // Counters read from other threads: clients per format (checked by onMessage) and bytes queued
    // or in flight over all clients (checked by stop).
    std::atomic<size_t> clientTotal{0};
    std::atomic<int> formatClients[kFormats] = {0, 0, 0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<size_t> unsent{0};

    // Guards pending and flushPosted between the receiver thread and the network thread.
    std::mutex pendingMutex;
    std::string pending[kFormats];
    // True from the moment onMessage posts a flush until that flush takes the data, so a burst of
    // messages posts only one.
    bool flushPosted = false;

    // Receiver thread only.
    uint64_t lastTicks = 0;
    // Added to every Beast counter so it never goes back when its source restarts or switches
    // between sample time and clock.
    uint64_t tickOffset = 0;
    time_t cachedSecond = -1;
    SbsTime cachedTime;
    // Reused for the SBS line so each message does not allocate a new string.
    std::string scratch;

    Impl(NetOutputOptions o, Clock* c) : options(std::move(o)), clock(c ? *c : processClock()) {}

    // Each completed accept re-arms itself, so the acceptor listens until it is closed. An abort
    // or a closed acceptor ends the loop.
    void accept(int f)
    {
        acceptors[f]->async_accept([this, f](const asio::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptors[f]->is_open())
                return;
            if (ec) {
                // Out of descriptors or the like: try again shortly rather
                // than spin.
                auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
                timer->async_wait([this, f, timer](const asio::error_code& e) {
                    if (!e && acceptors[f]->is_open())
                        accept(f);
                });
                return;
            }
            // Past maxClients, a new connection is closed straight away. The accept loop still
            // goes on.
            if (clients.size() >= options.maxClients) {
                asio::error_code ignored;
                socket.close(ignored);
            } else {
                addClient(std::move(socket), f);
            }
            accept(f);
        });
    }

    // The send buffer option is best effort, and a failure to set it is ignored.
    void addClient(tcp::socket socket, int f)
    {
        if (options.socketSendBuffer > 0) {
            asio::error_code ignored;
            socket.set_option(asio::socket_base::send_buffer_size(options.socketSendBuffer), ignored);
        }
        auto client = std::make_shared<Client>(std::move(socket), f);
        clients.push_back(client);
        clientTotal.fetch_add(1);
        formatClients[f].fetch_add(1);
        // A read is kept pending so the client's input is drained and a reset or error is noticed
        // even when no data is sent.
        readAndDiscard(client);
    }

    void readAndDiscard(const std::shared_ptr<Client>& client)
    {
        client->socket.async_read_some(asio::buffer(client->discard),
                                       [this, client](const asio::error_code& ec, size_t) {
                                           // A client that ends its input (nc -N, a
                                           // script's </dev/null) still reads: only
                                           // reading stops; a write finds a client gone.
                                           if (ec == asio::error::eof)
                                               return;
                                           if (ec)
                                               close(client);
                                           else
                                               readAndDiscard(client);
                                       });
    }

    // Releases the client's unsent bytes from the total, closes the socket and removes the client
    // from the list by swapping in the last entry. The list order is not kept.
    void close(const std::shared_ptr<Client>& client)
    {
        if (client->closed)
            return;
        client->closed = true;
        unsent.fetch_sub(client->queued.size() + client->sending.size());
        client->queued.clear();
        client->sending.clear();
        asio::error_code ignored;
        client->socket.close(ignored);
        for (size_t i = 0; i < clients.size(); ++i) {
            if (clients[i] == client) {
                clients[i] = clients.back();
                clients.pop_back();
                break;
            }
        }
        clientTotal.fetch_sub(1);
        formatClients[client->format].fetch_sub(1);
    }

    // Sends everything queued in one async_write. The completion handler calls write again, so
    // data queued meanwhile follows in order.
    void write(const std::shared_ptr<Client>& client)
    {
        if (client->writing || client->closed || client->queued.empty())
            return;
        client->sending.swap(client->queued);
        client->queued.clear();
        client->writing = true;
        asio::async_write(client->socket, asio::buffer(client->sending),
                          [this, client](const asio::error_code& ec, size_t) {
                              client->writing = false;
                              // close() has already subtracted this buffer from unsent, so the
                              // handler stops here to avoid subtracting it twice.
                              if (client->closed)
                                  return;
                              unsent.fetch_sub(client->sending.size());
                              client->sending.clear();
                              if (ec)
                                  close(client);
                              else
                                  write(client);
                          });
    }

    // Network thread: hands what the receiver queued to every client.
    void flush()
    {
        std::string data[kFormats];
        {
            // Swapping under the lock leaves the pending strings empty. Clearing flushPosted lets
            // the next onMessage post a fresh flush.
            std::lock_guard<std::mutex> lock(pendingMutex);
            for (int f = 0; f < kFormats; ++f)
                data[f].swap(pending[f]);
            flushPosted = false;
        }
        // Copied: close() reorders the list.
        const std::vector<std::shared_ptr<Client>> all = clients;
        for (const auto& client : all) {
            const std::string& d = data[client->format];
            if (d.empty() || client->closed)
                continue;
            // The check counts data queued, data being sent and the new batch. For example, with a
            // limit of 1 MiB, 900 KiB queued plus a 200 KiB batch drops the client.
            if (client->queued.size() + client->sending.size() + d.size() > options.clientBufferBytes) {
                // Too slow to keep up: dropped rather than let it hold data
                // without bound.
                dropped.fetch_add(1);
                close(client);
                continue;
            }
            client->queued += d;
            unsent.fetch_add(d.size());
            write(client);
        }
    }

    // Closing the acceptors ends their accept loops, and closing every client aborts its pending
    // reads and writes. Once that is done, io.run() can return after the work guard goes.
    void closeAll()
    {
        for (auto& acceptor : acceptors) {
            if (acceptor) {
                asio::error_code ignored;
                acceptor->close(ignored);
            }
        }
        const std::vector<std::shared_ptr<Client>> all = clients;
        for (const auto& client : all)
            close(client);
    }

    // Calls localtime_r only when the second changes and reuses the cached fields otherwise. For
    // example, ms = 5123 gives second 5 and millisecond 123.
    const SbsTime& sbsTime(uint64_t ms)
    {
        const time_t second = time_t(ms / 1000);
        if (second != cachedSecond) {
            std::tm tm{};
            localtime_r(&second, &tm);
            cachedTime.year = tm.tm_year + 1900;
            cachedTime.month = tm.tm_mon + 1;
            cachedTime.day = tm.tm_mday;
            cachedTime.hour = tm.tm_hour;
            cachedTime.minute = tm.tm_min;
            cachedTime.second = tm.tm_sec;
            cachedSecond = second;
        }
        cachedTime.millisecond = int(ms % 1000);
        return cachedTime;
    }
};

NetOutputs::NetOutputs(NetOutputOptions options, Clock* clock, const AircraftTable* aircraft)
    : impl_(std::make_unique<Impl>(std::move(options), clock)), aircraft_(aircraft)
{
}

// Stops with no drain: whatever is still queued is dropped as the sockets close.
NetOutputs::~NetOutputs() { stop(0); }

// Strips one pair of enclosing brackets, so "[::1]" gives "::1". Other text comes back unchanged.
std::string unbracketedAddress(const std::string& address)
{
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        return address.substr(1, address.size() - 2);
    return address;
}

std::string bracketedAddress(const std::string& address)
{
    const std::string plain = unbracketedAddress(address);
    return plain.find(':') != std::string::npos ? "[" + plain + "]" : plain;
}

// Opens every wanted listener before starting any accept or the thread. On the first failure it
// resets all acceptors and returns false with a message.
bool NetOutputs::start(std::string* error)
{
    Impl& d = *impl_;
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(unbracketedAddress(d.options.bindAddress), ec);
    if (ec) {
        if (error)
            *error = "'" + d.options.bindAddress + "' is not an IP address";
        return false;
    }
    // A negative port turns that output off, and 0 lets the system choose one.
    const int wanted[kFormats] = {d.options.avrPort, d.options.sbsPort, d.options.beastPort};
    for (int f = 0; f < kFormats; ++f) {
        if (wanted[f] < 0)
            continue;
        if (wanted[f] > 65535) {
            if (error)
                *error = std::string("the ") + formatName(f) + " port " + std::to_string(wanted[f]) +
                         " is out of range";
            return false;
        }
        auto acceptor = std::make_unique<tcp::acceptor>(d.io);
        const tcp::endpoint endpoint(address, uint16_t(wanted[f]));
        acceptor->open(endpoint.protocol(), ec);
        if (!ec)
            acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(endpoint, ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            if (error)
                *error = std::string("cannot listen for ") + formatName(f) + " on " + bracketedAddress(d.options.bindAddress) + ":" +
                         std::to_string(wanted[f]) + ": " + ec.message();
            for (auto& a : d.acceptors)
                a.reset();
            return false;
        }
        // Read back from the socket, so a requested port of 0 stores the real one.
        d.ports[f] = acceptor->local_endpoint().port();
        d.acceptors[f] = std::move(acceptor);
    }
    for (int f = 0; f < kFormats; ++f)
        if (d.acceptors[f])
            d.accept(f);
    // The thread runs handlers until stop() closes everything and releases the work guard.
    d.thread = std::thread([&d] { d.io.run(); });
    d.started = true;
    return true;
}

// Posts a last flush, then polls every 10 ms until no flush is waiting and no bytes are unsent, or
// until drainMs runs out. It then closes every socket on the network thread and joins it.
void NetOutputs::stop(int drainMs)
{
    Impl& d = *impl_;
    if (!d.started)
        return;
    d.started = false;
    asio::post(d.io, [&d] { d.flush(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
    while (std::chrono::steady_clock::now() < until) {
        bool queued;
        {
            std::lock_guard<std::mutex> lock(d.pendingMutex);
            queued = d.flushPosted;
        }
        if (!queued && d.unsent.load() == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    asio::post(d.io, [&d] { d.closeAll(); });
    // Without the work guard, run() returns as soon as the closes finish and their handlers
    // complete.
    d.work.reset();
    d.thread.join();
}

uint16_t NetOutputs::port(NetFormat format) const { return impl_->ports[int(format)]; }

size_t NetOutputs::clientCount() const { return impl_->clientTotal.load(); }

uint64_t NetOutputs::clientsDropped() const { return impl_->dropped.load(); }

// Encodes the message for each format with clients, outside any lock where it can, then appends to
// the pending strings under the lock. It posts a flush only when none is waiting.
void NetOutputs::onMessage(const ModesMessage& mm)
{
    Impl& d = *impl_;
    // A 112-bit message is 14 bytes. Any other bit count is sent as 7 bytes.
    const int bytes = mm.bitCount == 112 ? 14 : 7;

    // The Beast counter: from the reply's sample position where it has one,
    // else from the clock; never going back, whatever restarts below.
    uint64_t ticks = mm.sampleTime ? mm.sampleTime * 5 : d.clock.nowMilliseconds() * 12000;
    ticks += d.tickOffset;
    // A counter below the last one raises the offset by the gap. For example, last 1000 and new
    // 400 adds 600 to the offset and sends 1000.
    if (ticks < d.lastTicks) {
        d.tickOffset += d.lastTicks - ticks;
        ticks = d.lastTicks;
    }
    d.lastTicks = ticks;

    // Formats without clients are not encoded. The counter above is updated first so it keeps
    // moving even when nobody listens.
    const bool avr = d.formatClients[0].load(std::memory_order_relaxed) > 0;
    const bool sbs = d.formatClients[1].load(std::memory_order_relaxed) > 0;
    const bool beast = d.formatClients[2].load(std::memory_order_relaxed) > 0;
    if (!avr && !sbs && !beast)
        return;

    std::string& line = d.scratch;
    line.clear();
    size_t sbsLength = 0;
    if (sbs) {
        SbsContext context;
        context.time = d.sbsTime(d.clock.nowMilliseconds());
        if (mm.hasCpr && aircraft_) {
            Position p;
            if (aircraft_->freshPosition(mm.address, &p)) {
                context.hasPosition = true;
                context.lat = p.lat;
                context.lon = p.lon;
            }
        }
        // The SBS line is built outside the lock. sbsLength stays 0 when the message has no
        // transmission type, so nothing is queued for it.
        appendSbsLine(line, mm, context);
        sbsLength = line.size();
    }

    bool post = false;
    {
        std::lock_guard<std::mutex> lock(d.pendingMutex);
        // Once a pending string reaches kPendingLimit, further data for that format is dropped
        // until a flush takes it.
        if (avr && d.pending[0].size() < kPendingLimit)
            appendAvrLine(d.pending[0], mm.frame, bytes);
        if (sbsLength && d.pending[1].size() < kPendingLimit)
            d.pending[1].append(line.data(), sbsLength);
        if (beast && d.pending[2].size() < kPendingLimit)
            appendBeastFrame(d.pending[2], mm.frame, bytes, ticks & 0xFFFFFFFFFFFFull, mm.signalLevel);
        // Only the call that finds no flush waiting posts one. Later calls just add to the pending
        // strings that flush will take.
        if (!d.flushPosted) {
            d.flushPosted = true;
            post = true;
        }
    }
    if (post)
        asio::post(d.io, [&d] { d.flush(); });
}
