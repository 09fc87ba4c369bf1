/*
 * Runs the HTTP interface: an updater thread reads the aircraft source at each interval into an
 * immutable Generation that already holds the list JSON and the full and delta event texts, and
 * request handlers only take the latest one under the mutex. Event streams wait on the same
 * condition variable that each new reading signals. GuardedServer and GuardedStream take over the
 * library's connection handling with a connection limit, a head-size limit, timeouts and a serving
 * flag that ends every wait. start binds, takes the first reading and then launches the updater
 * and listener threads; stop wakes and joins them.
 */
#include "web/web_server.h"
#include "web/history_api.h"

#include "base/clock.h"
#include "web/json_text.h"
#include "web/static_files.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A kept connection serves this many requests, then closes.
constexpr int kRequestsPerConnection = 100;

// Clamped at 0, so poll never gets a negative, and thus unbounded, timeout.
int millisecondsUntil(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on the socket until the deadline; false when it
// passed, the socket failed or `running` turned false (looked at every
// 200 ms, so that stopping the server never waits for a slow client).
bool waitSocket(int sock, short events, SteadyClock::time_point deadline, const std::atomic<bool>& running)
{
    while (running.load()) {
        pollfd p{sock, events, 0};
        const int r = ::poll(&p, 1, std::min(millisecondsUntil(deadline), 200));
        if (r > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        // A poll interrupted by a signal just polls again.
        if (r < 0 && errno != EINTR)
            return false;
        if (r == 0 && SteadyClock::now() >= deadline)
            return false;
    }
    return false;
}

// Fills ip and port from the peer's or the socket's own address; both stay untouched when the
// lookup fails, and for a family other than IPv4 or IPv6 ip becomes empty while port stays
// untouched.
void addressOf(int sock, bool peer, std::string& ip, int& port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if ((peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
              : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len)) != 0)
        return;
    char buf[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        port = ntohs(a->sin6_port);
    }
    ip = buf;
}

// A connection as the HTTP library reads and writes it, with the limits
// that keep a slow or stalled client from holding a thread: a request's
// line and headers must arrive whole within a deadline and within a number
// of bytes, and every write must be taken within the write timeout.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(int sock, const WebServerOptions& limits, const std::atomic<bool>& running)
        : sock_(sock), limits_(limits), running_(running)
    {
    }

    // A new request begins: its head gets a fresh deadline and byte budget.
    void beginRequest()
    {
        deadline_ = SteadyClock::now() + std::chrono::milliseconds(limits_.requestTimeoutMs);
        headBytes_ = 0;
    }
    bool hasBuffered() const { return begin_ < end_; }

    // A byte already buffered counts as readable without polling; otherwise readiness waits
    // against the request head's deadline.
    bool is_readable() const override { return hasBuffered() || waitSocket(sock_, POLLIN, deadline_, running_); }
    bool is_writable() const override
    {
        // Each writability check gets a fresh writeTimeoutMs window, so the limit bounds each
        // stall of the client, not the whole response.
        return waitSocket(sock_, POLLOUT, SteadyClock::now() + std::chrono::milliseconds(limits_.writeTimeoutMs),
                          running_);
    }

    ssize_t read(char* ptr, size_t size) override
    {
        // Once the head budget is used up, every further read returns -1.
        if (headBytes_ >= limits_.maxRequestHeadBytes)
            return -1;
        if (!hasBuffered()) {
            if (!waitSocket(sock_, POLLIN, deadline_, running_))
                return -1;
            // recv does not block because waitSocket already saw data; a spurious wake (EAGAIN) or
            // a signal (EINTR) starts the read over, waiting again against the same deadline.
            const ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return read(ptr, size);
            // 0 (the peer closed) or an error goes back to the library as it is.
            if (n <= 0)
                return n;
            begin_ = 0;
            end_ = static_cast<size_t>(n);
        }
        // Hands out the least of what the caller wants, what is buffered and what is left of the
        // head budget, e.g. 8192 wanted, 4096 buffered and 100 left gives 100.
        const size_t n = std::min({size, end_ - begin_, limits_.maxRequestHeadBytes - headBytes_});
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        headBytes_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        // Loops until every byte is taken, so success always returns size; a failed wait or send
        // returns -1, possibly after part of the data went out.
        size_t done = 0;
        while (done < size) {
            if (!is_writable())
                return -1;
            // Never blocks: a client that stops reading meets the write timeout.
            const ssize_t n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return -1;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    int sock_;
    const WebServerOptions& limits_;
    const std::atomic<bool>& running_;
    SteadyClock::time_point deadline_ = SteadyClock::now();
    size_t headBytes_ = 0;
    char buffer_[4096];
    size_t begin_ = 0, end_ = 0;
};

// The HTTP library's server with its connections run by GuardedStream and
// counted: past the limit a connection is answered 503 and closed at once.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(const WebServerOptions& limits) : limits_(limits)
    {
        // Room for every allowed connection, and a few threads more to turn
        // away the ones past the limit while all the others are held.
        const size_t threads = static_cast<size_t>(limits.maxConnections) + 4;
        new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    }

    // The library listens with a short queue; every allowed client (and
    // the ones to turn away) must get through it at once.
    void widenListenQueue() { ::listen(svr_sock_, limits_.maxConnections * 2); }
    // Cleared before the server stops, so that every wait on a client ends.
    std::atomic<bool> serving{true};

private:
    bool process_and_close_socket(socket_t sock) override
    {
        // The count is raised before the check and lowered by close on both paths, so a connection
        // past maxConnections is counted only while it is turned away.
        if (active_.fetch_add(1) >= limits_.maxConnections) {
            // Content-Length 22 is the length of "too many connections\r\n".
            static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                                       "Content-Length: 22\r\nConnection: close\r\n\r\ntoo many connections\r\n";
            ::send(sock, busy, sizeof busy - 1, MSG_NOSIGNAL);
            close(sock);
            return false;
        }
        GuardedStream stream(sock, limits_, serving);
        bool ok = true;
        // Up to kRequestsPerConnection requests on one connection; the loop ends early when the
        // server stops, the client stays idle past idleTimeoutMs, a request fails or the exchange
        // closes the connection.
        for (int served = 0; served < kRequestsPerConnection && serving.load(); ++served) {
            // A pipelined request already in the buffer is served without waiting.
            if (!stream.hasBuffered() && !waitIdle(sock))
                break;
            stream.beginRequest();
            bool closed = false;
            // The second argument is true only for the last allowed request, which is then
            // answered as the connection's last.
            ok = process_request(stream, served + 1 == kRequestsPerConnection, closed, [](httplib::Request&) {});
            if (!ok || closed)
                break;
        }
        close(sock);
        return ok;
    }

    // Waits for the next request on a kept connection.
    bool waitIdle(int sock) const
    {
        return waitSocket(sock, POLLIN, SteadyClock::now() + std::chrono::milliseconds(limits_.idleTimeoutMs), serving);
    }

    // Shuts both directions before closing and always lowers the active count, matching the
    // fetch_add in process_and_close_socket.
    void close(int sock)
    {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        active_.fetch_sub(1);
    }

    const WebServerOptions& limits_;
    std::atomic<int> active_{0};
};

// One reading of the table and everything served from it.
struct Generation {
    // Rises by one per reading; an event stream compares it with the serial it last sent to choose
    // a delta or the full table.
    uint64_t serial = 0;
    uint64_t now = 0;
    uint64_t messages = 0;
    double messagesPerSecond = 0;
    std::vector<Aircraft> aircraft;
    std::vector<std::string> receivers; // merged feeds' names, by feed number
    std::string list;       // /api/aircraft
    std::string fullEvent;  // the whole table, for a stream that starts or fell behind
    std::string deltaEvent; // what changed since the generation before
};

std::string eventText(const char* kind, const std::string& data)
{
    std::string out = "event: ";
    out += kind;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

bool readWholeFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    out = buf.str();
    return static_cast<bool>(in) || in.eof();
}

// Adds half and truncates, e.g. 12.34 gives 123.9, then 123, then 12.3; for the non-negative rates
// it is given, that rounds half up.
double roundTenth(double v) { return static_cast<long long>(v * 10 + 0.5) / 10.0; }

} // namespace

std::string webServerUrl(const std::string& address, uint16_t port)
{
    const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return "http://" + host + ":" + std::to_string(port) + "/";
}

struct WebServer::Impl {
    // options is declared before clock and server, so both are built from the moved-in copy, which
    // server keeps by reference for its limits.
    Impl(const AircraftSource& s, WebServerOptions o)
        : source(s), options(std::move(o)), clock(options.clock ? *options.clock : processClock()),
          server(options)
    {
    }

    const AircraftSource& source;
    const WebServerOptions options;
    Clock& clock;
    GuardedServer server;
    std::thread listener;
    std::thread updater;
    uint16_t boundPort = 0;
    const SteadyClock::time_point startedAt = SteadyClock::now();

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool started = false;
    // Starts as an empty generation with serial 0, so handlers can answer at once, and an event
    // stream with nothing sent waits until a real reading exists.
    std::shared_ptr<const Generation> current = std::make_shared<Generation>();

    // Only the updater (or refresh, under refreshMutex) touches these.
    std::mutex refreshMutex;
    // Each aircraft's seen value and message count at the previous reading, used to find changed,
    // new and removed aircraft and to add message increments.
    std::unordered_map<uint32_t, std::pair<uint64_t, int32_t>> previous; // address -> seen, messages
    uint64_t totalMessages = 0;
    std::deque<std::pair<uint64_t, uint64_t>> recent; // (now, total) of the last readings

    std::shared_ptr<const Generation> latest()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return current;
    }

    void takeReading()
    {
        // refreshMutex keeps the updater and refresh from both rewriting previous, totalMessages
        // and recent at once; the main mutex is held only to publish.
        std::lock_guard<std::mutex> refreshGuard(refreshMutex);
        auto g = std::make_shared<Generation>();
        g->aircraft = source.aircraftSnapshot();
        g->receivers = source.receiverNames();
        g->now = clock.nowMilliseconds();

        std::unordered_map<uint32_t, std::pair<uint64_t, int32_t>> seenNow;
        seenNow.reserve(g->aircraft.size());
        std::string all, changes;
        all.reserve(g->aircraft.size() * 640);
        for (const Aircraft& a : g->aircraft) {
            if (!all.empty())
                all += ',';
            const size_t body = all.size();
            appendAircraftJson(all, a, g->now, options.describe, &g->receivers);
            seenNow.emplace(a.address, std::make_pair(a.seen, a.messages));
            const auto before = previous.find(a.address);
            if (before == previous.end()) {
                // A new aircraft adds all its messages to the total, a known one only its
                // increase; e.g. 40 then 55 adds 15, while 55 then 3 adds nothing.
                totalMessages += static_cast<uint64_t>(std::max(a.messages, 0));
            } else if (a.messages > before->second.second) {
                totalMessages += static_cast<uint64_t>(a.messages - before->second.second);
            }
            // An aircraft goes into the delta when it is new or its seen value changed; its object
            // is copied from the full list just written, not built twice.
            if (before == previous.end() || before->second.first != a.seen) {
                if (!changes.empty())
                    changes += ',';
                changes.append(all, body, all.size() - body);
            }
        }
        std::string removed;
        for (const auto& [address, value] : previous) {
            if (seenNow.count(address))
                continue;
            if (!removed.empty())
                removed += ',';
            removed += '"';
            appendHexAddress(removed, address);
            removed += '"';
        }
        previous = std::move(seenNow);

        recent.emplace_back(g->now, totalMessages);
        // At most 11 readings spanning at most 10 s are kept, e.g. readings at 0 and 10000 ms with
        // totals 500 and 1500 give 1000 / 10 = 100.0 messages per second; a single reading gives
        // 0.
        while (recent.size() > 11 || (recent.size() > 1 && recent.back().first - recent.front().first > 10000))
            recent.pop_front();
        const double span = recent.size() > 1 ? double(recent.back().first - recent.front().first) / 1000.0 : 0;
        g->messages = totalMessages;
        g->messagesPerSecond = span > 0 ? roundTenth(double(recent.back().second - recent.front().second) / span) : 0;

        auto head = [&] {
            std::string h = "{\"now\":";
            appendJsonInt(h, static_cast<long long>(g->now));
            appendJsonKey(h, "messages");
            appendJsonInt(h, static_cast<long long>(g->messages));
            appendJsonKey(h, "messagesPerSecond");
            appendJsonNumber(h, g->messagesPerSecond);
            return h;
        };
        // The full event carries "full":true and an empty removed list; the delta carries only
        // changed aircraft and removed addresses, so it only applies on top of the generation just
        // before it.
        g->list = head() + ",\"aircraft\":[" + all + "]}";
        g->fullEvent = eventText("aircraft", head() + ",\"full\":true,\"aircraft\":[" + all + "],\"removed\":[]}");
        g->deltaEvent = eventText("aircraft", head() + ",\"full\":false,\"aircraft\":[" + changes +
                                                  "],\"removed\":[" + removed + "]}");
        {
            std::lock_guard<std::mutex> guard(mutex);
            // The serial comes from the published generation under the mutex, so it rises by
            // exactly one per reading, whichever thread took it.
            g->serial = current->serial + 1;
            current = std::move(g);
        }
        changed.notify_all();
    }

    // The first reading is start()'s; then one each interval.
    void runUpdater()
    {
        // The wait ends early only when stopping is set; the lock is dropped during takeReading so
        // that handlers and event streams can read current meanwhile.
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait_for(lock, std::chrono::milliseconds(options.updateIntervalMs), [this] { return stopping; });
            if (stopping)
                return;
            lock.unlock();
            takeReading();
            lock.lock();
        }
    }

    void allowOrigin(httplib::Response& res) const
    {
        if (!options.allowOrigin.empty())
            res.set_header("Access-Control-Allow-Origin", options.allowOrigin);
    }

    void json(httplib::Response& res, const std::string& body) const
    {
        allowOrigin(res);
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, "application/json");
    }

    static void notFound(httplib::Response& res, const char* what = "not found")
    {
        res.status = 404;
        res.set_content(std::string(what) + "\n", "text/plain");
    }

    void serveFile(const std::string& root, const std::string& path, httplib::Response& res) const
    {
        const std::optional<std::string> file = resolveStaticFile(root, path);
        std::string bytes;
        if (!file || !readWholeFile(*file, bytes))
            return notFound(res);
        res.set_content(std::move(bytes), contentTypeFor(*file));
    }

    void routes()
    {
        server.set_payload_max_length(0);
        // One server to a port: no SO_REUSEPORT, which would let a second
        // program share it.
        server.set_socket_options([](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // What the Keep-Alive header tells the client; the connection loop
        // keeps to the same.
        server.set_keep_alive_timeout(std::max(1, options.idleTimeoutMs / 1000));
        server.set_keep_alive_max_count(kRequestsPerConnection);
        // Read-only: every other method is refused before anything is read.
        server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "GET" || req.method == "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content("only GET and HEAD are served\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
        server.Get("/api/aircraft", [this](const httplib::Request&, httplib::Response& res) { json(res, latest()->list); });
        // The pattern allows at most eight hex digits, so the value fits 32 bits; an address
        // absent from the latest reading answers a JSON 404.
        server.Get(R"(/api/aircraft/([0-9A-Fa-f]{1,8}))", [this](const httplib::Request& req, httplib::Response& res) {
            const uint32_t address = static_cast<uint32_t>(std::stoul(req.matches[1].str(), nullptr, 16));
            const auto g = latest();
            for (const Aircraft& a : g->aircraft)
                if (a.address == address)
                    return json(res, aircraftWithTrailJson(a, g->now, options.describe, &g->receivers));
            allowOrigin(res);
            res.status = 404;
            res.set_content("{\"error\":\"no such aircraft\"}", "application/json");
        });
        server.Get(R"(/api/history/(flights|stats|track/[0-9A-Fa-f]{1,8}))", [this](const httplib::Request& req,
                                                                                    httplib::Response& res) {
            const HistoryAnswer answer = historyAnswer(
                options.historyPath, req.matches[1].str(),
                [&req](const char* name) { return req.has_param(name) ? req.get_param_value(name) : std::string(); },
                nowMilliseconds());
            json(res, answer.body);
            // History errors keep their JSON body and carry the status historyAnswer chose.
            res.status = answer.status;
        });
        server.Get("/api/receiver", [this](const httplib::Request&, httplib::Response& res) {
            const auto g = latest();
            ReceiverInfo info;
            info.version = options.version;
            info.source = options.sourceKind;
            // Running state and status text are asked of the source at request time, while the
            // counts come from the latest reading.
            const SourceStatus status = source.status();
            info.running = status.running;
            info.status = status.text;
            info.location = options.location;
            info.uptimeSeconds = std::chrono::duration<double>(SteadyClock::now() - startedAt).count();
            info.messages = g->messages;
            info.messagesPerSecond = g->messagesPerSecond;
            info.aircraft = g->aircraft.size();
            info.mapAttribution = options.mapAttribution;
            json(res, receiverJson(info));
        });
        server.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
            allowOrigin(res);
            res.set_header("Cache-Control", "no-store");
            // Shared by every call of this one stream's provider; it holds the serial last
            // written, 0 before the first.
            auto sent = std::make_shared<uint64_t>(0);
            res.set_chunked_content_provider("text/event-stream", [this, sent](size_t, httplib::DataSink& sink) {
                std::shared_ptr<const Generation> g;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // A comment now and then keeps proxies and the browser from
                    // taking a quiet stream for a dead one.
                    const bool fresh = changed.wait_for(lock, std::chrono::seconds(15),
                                                        [&] { return stopping || current->serial > *sent; });
                    // Returning false ends the stream when the server stops.
                    if (stopping)
                        return false;
                    if (!fresh) {
                        static const char quiet[] = ": quiet\n\n";
                        return sink.write(quiet, sizeof quiet - 1);
                    }
                    g = current;
                }
                // A delta goes out only when the client holds exactly the previous generation,
                // e.g. sent 4 and serial 5; after a missed reading (serial 7) or on the first
                // event it gets the full table.
                const std::string& text = (*sent != 0 && g->serial == *sent + 1) ? g->deltaEvent : g->fullEvent;
                *sent = g->serial;
                return sink.write(text.data(), text.size());
            });
        });
        server.Get(R"(/tiles/(\d{1,2})/(\d{1,8})/(\d{1,8})\.(png|jpg))",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       const int z = std::stoi(req.matches[1].str());
                       const long long x = std::stoll(req.matches[2].str()), y = std::stoll(req.matches[3].str());
                       // z is at most 22 and x, y must lie in 0 to 2^z - 1, e.g. z 3 allows 0 to
                       // 7; this also keeps the int casts below in range.
                       if (!options.tiles || z > 22 || x >= (1LL << z) || y >= (1LL << z))
                           return notFound(res, "no such tile");
                       std::optional<WebTile> tile = options.tiles->tile(z, int(x), int(y), req.matches[4].str());
                       if (!tile)
                           return notFound(res, "no such tile");
                       res.set_header("Cache-Control", "max-age=3600");
                       res.set_content(std::move(tile->bytes), tile->contentType.c_str());
                   });
        server.Get(R"(/leaflet/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            // The captured rest gets a leading slash again, so resolveStaticFile applies the same
            // checks under leafletRoot.
            serveFile(options.leafletRoot, "/" + req.matches[1].str(), res);
        });
        // Registered last as the catch-all for files under the web root.
        server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            serveFile(options.webRoot, req.path, res);
        });
    }
};

WebServer::WebServer(const AircraftSource& source, WebServerOptions options)
    : impl_(std::make_unique<Impl>(source, std::move(options)))
{
}

WebServer::~WebServer() { stop(); }

bool WebServer::start(std::string* problem)
{
    Impl& d = *impl_;
    if (d.started) {
        if (problem)
            *problem = "the web server runs already";
        return false;
    }
    d.routes();
    const std::string where = d.options.bindAddress + ":" + std::to_string(d.options.port);
    int port = d.options.port;
    // Port 0 asks for any free port; the port actually bound is what port() and url() report.
    if (port == 0)
        port = d.server.bind_to_any_port(d.options.bindAddress);
    else if (!d.server.bind_to_port(d.options.bindAddress, port))
        port = -1;
    if (port <= 0) {
        if (problem)
            *problem = "cannot listen on " + where + ": " + (errno ? std::strerror(errno) : "address not usable");
        return false;
    }
    d.server.widenListenQueue();
    d.boundPort = static_cast<uint16_t>(port);
    d.started = true;
    // The first reading comes before either thread starts, so the first request already sees the
    // table, and the updater's own first reading waits one interval.
    d.takeReading();
    d.updater = std::thread([&d] { d.runUpdater(); });
    d.listener = std::thread([&d] { d.server.listen_after_bind(); });
    // Stopping takes only once the listener's loop runs.
    for (int i = 0; i < 2000 && !d.server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void WebServer::stop()
{
    Impl& d = *impl_;
    if (!d.started)
        return;
    {
        // stopping is set under the mutex so no waiter on changed can miss it between checking and
        // sleeping; the notify then wakes the updater and every event stream.
        std::lock_guard<std::mutex> guard(d.mutex);
        d.stopping = true;
    }
    d.changed.notify_all();
    // serving goes false before the library stops, so connection threads waiting on clients return
    // within 200 ms.
    d.server.serving.store(false);
    d.server.stop();
    if (d.listener.joinable())
        d.listener.join();
    if (d.updater.joinable())
        d.updater.join();
    // Clearing started makes a later stop, including the destructor's, do nothing.
    d.started = false;
}

uint16_t WebServer::port() const { return impl_->boundPort; }

std::string WebServer::url() const { return webServerUrl(impl_->options.bindAddress, impl_->boundPort); }

// Takes a reading at once, outside the interval, kept apart from the updater's by refreshMutex.
void WebServer::refresh() { impl_->takeReading(); }
