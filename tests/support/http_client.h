#pragma once
// A plain HTTP/1.1 client on raw sockets, so the tests see exactly what the
// server puts on the wire (and can misbehave as no library would).
#include "support/loopback.h"

#include <poll.h>

#include <chrono>
#include <string>

struct HttpAnswer {
    int status = 0; // 0: the connection closed without an answer
    std::string head;
    std::string body;
    bool closed = false; // the server closed the connection
};

// Everything the server sends until it closes or `ms` pass.
inline std::string readAll(int s, int ms, bool* closed = nullptr)
{
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        pollfd p{s, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buf[65536];
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        out.append(buf, size_t(n));
    }
    return out;
}

inline HttpAnswer parseAnswer(const std::string& raw, bool closed)
{
    HttpAnswer a;
    a.closed = closed;
    const size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos)
        return a;
    a.status = std::stoi(raw.substr(9, 3));
    a.head = raw.substr(0, end);
    a.body = raw.substr(end + 4);
    return a;
}

// Sends `request` whole and reads the answer until the server closes.
inline HttpAnswer httpRaw(uint16_t port, const std::string& request, int ms = 5000)
{
    const int s = connectTo(port);
    if (s < 0)
        return {};
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    bool closed = false;
    const std::string raw = readAll(s, ms, &closed);
    close(s);
    return parseAnswer(raw, closed);
}

inline HttpAnswer httpGet(uint16_t port, const std::string& target, const std::string& method = "GET")
{
    return httpRaw(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}
