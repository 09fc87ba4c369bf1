/*
 * Receives Mode S frames from a TCP source and feeds them into a MessagePath, with all network
 * work on one thread that runs an asio io_context. Impl chains asynchronous steps: connect
 * resolves the host and connects, connected arms the silence watch and starts read, and read hands
 * each chunk to the FeedParser. The parser's frames go through frame() to the path or to
 * options.onFrame. Any failure goes through retry, which closes the socket and waits a doubling
 * pause before calling connect again, while a 100 ms tick drives the background schedule
 * throughout. start and stop post their work to that thread, and the status state and text are
 * shared with callers under a mutex.
 */
#include "net/feed.h"

#include "base/clock.h"
#include "pipeline/background.h"

#include <asio.hpp>

#include <array>
#include <cstring>
#include <thread>

using asio::ip::tcp;

bool parseHostPort(const std::string& text, std::string* host, uint16_t* port, std::string* problem)
{
    // rfind takes the last colon, so a bracketed IPv6 host such as [::1]:30005 splits before the
    // port. A missing host or an empty port fails here.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        *problem = "'" + text + "' is not HOST:PORT";
        return false;
    }
    std::string h = text.substr(0, colon);
    // An unbracketed host that holds a colon cannot be told apart from the port separator, so it
    // is refused.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    else if (h.find(':') != std::string::npos) {
        *problem = "'" + text + "': write an IPv6 address in brackets, [ADDRESS]:PORT";
        return false;
    }
    const std::string p = text.substr(colon + 1);
    unsigned long value = 0;
    for (char c : p) {
        // Testing value before each multiply stops it growing past 65535, so a long digit string
        // cannot overflow. A non-digit zeroes value so the check below refuses it, and 65536
        // leaves the loop only to fail that range check.
        if (c < '0' || c > '9' || value > 65535) {
            value = 0;
            break;
        }
        value = value * 10 + unsigned(c - '0');
    }
    if (h.empty() || value == 0 || value > 65535) {
        *problem = "'" + text + "': the port must be a number from 1 to 65535";
        return false;
    }
    *host = h;
    *port = uint16_t(value);
    return true;
}

struct FeedReceiver::Impl {
    // path is built from options.clock after options was moved in, which relies on options being
    // declared before path.
    Impl(FeedReceiver& owner, FeedOptions o, StatusHandler s)
        : self(owner), options(std::move(o)), onStatus(std::move(s)), path(options.clock),
          background(path.filter(), path.aircraft(), path.aircraft().clock())
    {
        for (MessageListener* l : options.listeners)
            path.addListener(*l);
    }

    FeedReceiver& self;
    FeedOptions options;
    StatusHandler onStatus;
    MessagePath path;
    BackgroundSchedule background;

    // io is declared before the objects bound to it, so it is constructed first and destroyed
    // last.
    asio::io_context io;
    tcp::resolver resolver{io};
    tcp::socket socket{io};
    asio::steady_timer pauseTimer{io};
    asio::steady_timer backgroundTimer{io};
    asio::steady_timer silenceTimer{io};
    std::thread thread;
    bool stopping = false;

    FeedParser parser;
    std::array<uint8_t, 65536> buffer;
    std::chrono::milliseconds pause{0};
    // The pause resets only when a valid frame arrives, not on connecting, so a source that
    // accepts and then closes at once keeps backing off.
    bool framedThisLink = false;
    std::chrono::steady_clock::time_point lastData; // the last frame (or the connection)

    std::string where() const
    {
        // A host holding a colon is bracketed, the form parseHostPort expects.
        return (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host) + ":" +
               std::to_string(options.port);
    }

    void status(State s, const std::string& text)
    {
        {
            // State and text change together for status().
            std::lock_guard<std::mutex> lock(self.statusMutex_);
            self.state_.store(s);
            self.statusText_ = text;
        }
        // The handler runs outside the lock, so it may call status() without deadlocking on the
        // non-recursive mutex.
        if (onStatus)
            onStatus(s, text);
    }

    void connect()
    {
        if (stopping)
            return;
        status(State::Connecting, "connecting to " + where());
        resolver.async_resolve(options.host, std::to_string(options.port),
                               [this](const asio::error_code& ec, tcp::resolver::results_type results) {
                                   if (stopping)
                                       return;
                                   if (ec) {
                                       retry("cannot find " + options.host + ": " + ec.message());
                                       return;
                                   }
                                   // async_connect tries each resolved endpoint in turn until one
                                   // connects.
                                   asio::async_connect(socket, results,
                                                       [this](const asio::error_code& e, const tcp::endpoint&) {
                                                           connected(e);
                                                       });
                               });
    }

    void connected(const asio::error_code& ec)
    {
        if (stopping)
            return;
        if (ec) {
            retry("cannot connect to " + where() + ": " + ec.message());
            return;
        }
        asio::error_code ignored;
        socket.set_option(asio::socket_base::keep_alive(true), ignored);
        self.connections_.fetch_add(1);
        // A new byte stream must not continue a partial frame left over from the last link.
        parser.reset();
        framedThisLink = false;
        // Silence counts from the connection until the first frame arrives.
        lastData = std::chrono::steady_clock::now();
        status(State::Connected, "connected to " + where());
        watchSilence();
        read();
    }

    void read()
    {
        socket.async_read_some(asio::buffer(buffer), [this](const asio::error_code& ec, size_t n) {
            // Closed from this side (the silence limit, a stop): whoever closed it has
            // said so and set the pause; a second line and a doubled pause would be wrong.
            if (stopping || ec == asio::error::operation_aborted)
                return;
            if (ec) {
                retry(ec == asio::error::eof ? "the source at " + where() + " closed the connection"
                                             : "connection to " + where() + " lost: " + ec.message());
                return;
            }
            const FeedParser::Format before = parser.format();
            parser.feed(buffer.data(), n, [this](const FeedFrame& f) { frame(f); });
            if (before == FeedParser::Format::Unknown && parser.format() != FeedParser::Format::Unknown)
                status(State::Connected,
                       "connected to " + where() + " (" + feedFormatName(parser.format()) + ")");
            // Only one read is ever pending, and the next is armed after the chunk is parsed, so
            // buffer is not overwritten while the parser uses it.
            read();
        });
    }

    void frame(const FeedFrame& f)
    {
        // Silence is the want of frames: junk trickling in does not keep a link.
        lastData = std::chrono::steady_clock::now();
        // Every parsed frame is counted, Mode A/C included.
        self.frames_.fetch_add(1);
        if (f.length != 7 && f.length != 14)
            return; // Mode A/C: nothing the path takes
        // The length the frame's downlink format asks for must be the one it came with.
        const int df = f.bytes[0] >> 3;
        // Downlink formats 16 and up are 14-byte replies. A first byte of 0x8D gives DF 17, so
        // such a frame is dropped if it came with 7 bytes.
        if ((df >= 16) != (f.length == 14))
            return;
        if (!framedThisLink) {
            framedThisLink = true;
            pause = std::chrono::milliseconds(0);
        }
        // onFrame, when set, takes the frame in place of the path.
        if (options.onFrame) {
            options.onFrame(f);
            return;
        }
        ModesMessage mm{};
        mm.signalLevel = f.level;
        if (path.acceptFrame(f.bytes, &mm) == DecodeResult::Accepted)
            self.accepted_.fetch_add(1);
    }

    void retry(const std::string& why)
    {
        asio::error_code ignored;
        // Closing cancels the pending read, whose handler sees operation_aborted and stays quiet.
        socket.close(ignored);
        silenceTimer.cancel();
        if (stopping)
            return;
        // The first failure waits firstPause, and each later one waits twice as long up to
        // longestPause. With 500 ms and 8 s that gives 500 ms, 1 s, 2 s, 4 s, 8 s, 8 s.
        pause = pause.count() == 0 ? options.firstPause : std::min(pause * 2, options.longestPause);
        const auto ms = pause.count();
        // A pause of 2000 ms prints as 2 s, and 1500 ms prints as 1500 ms.
        const std::string in = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
        status(State::Waiting, why + "; trying again in " + in);
        pauseTimer.expires_after(pause);
        pauseTimer.async_wait([this](const asio::error_code& ec) {
            // A wait cancelled by stop does not reconnect.
            if (!ec)
                connect();
        });
    }

    void watchSilence()
    {
        if (options.silenceLimit.count() <= 0)
            return;
        // Checking every quarter of the limit drops a silent link between 1 and 1.25 limits after
        // the last frame; with a 60 s limit the check runs every 15.001 s. The added millisecond
        // keeps the wait above zero for a limit under 4 ms.
        silenceTimer.expires_after(options.silenceLimit / 4 + std::chrono::milliseconds(1));
        silenceTimer.async_wait([this](const asio::error_code& ec) {
            if (ec || stopping || !socket.is_open())
                return;
            if (std::chrono::steady_clock::now() - lastData >= options.silenceLimit) {
                retry("nothing from " + where() + " for " +
                      std::to_string(options.silenceLimit.count() / 1000) + " s");
                return;
            }
            watchSilence();
        });
    }

    void tick()
    {
        // The background timer re-arms itself every 100 ms until it is cancelled or stopping is
        // set.
        background.step();
        backgroundTimer.expires_after(std::chrono::milliseconds(100));
        backgroundTimer.async_wait([this](const asio::error_code& ec) {
            if (!ec && !stopping)
                tick();
        });
    }
};

FeedReceiver::FeedReceiver(FeedOptions options, StatusHandler onStatus)
    : impl_(std::make_unique<Impl>(*this, std::move(options), std::move(onStatus)))
{
}

FeedReceiver::~FeedReceiver() { stop(); }

void FeedReceiver::start()
{
    Impl& d = *impl_;
    // A second start while the thread runs does nothing.
    if (d.thread.joinable())
        return;
    // Posting before the thread starts gives run() work, and the background timer then keeps it
    // busy until stop cancels it.
    asio::post(d.io, [&d] {
        d.tick();
        d.connect();
    });
    d.thread = std::thread([&d] { d.io.run(); });
}

void FeedReceiver::stop()
{
    Impl& d = *impl_;
    if (!d.thread.joinable())
        return;
    // The shutdown runs on the io thread, the only one that touches these objects. Once every
    // handler has returned through its stopping or aborted check, run() has no work left and
    // returns, and join waits for that.
    asio::post(d.io, [&d] {
        d.stopping = true;
        asio::error_code ignored;
        d.resolver.cancel();
        d.socket.close(ignored);
        d.pauseTimer.cancel();
        d.backgroundTimer.cancel();
        d.silenceTimer.cancel();
    });
    d.thread.join();
    // This status is reported from the caller's thread after the io thread has ended.
    d.status(State::Stopped, "stopped");
}

std::vector<Aircraft> FeedReceiver::aircraftSnapshot() const { return impl_->path.aircraft().snapshot(); }

size_t FeedReceiver::aircraftCount() const { return impl_->path.aircraft().count(); }

SourceStatus FeedReceiver::status() const
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    // The source counts as active in every state except Stopped.
    return {state_.load() != State::Stopped, statusText_};
}
