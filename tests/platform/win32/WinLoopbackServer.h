/*
 * Serves HTTP on a loopback port the system picks, so tests can point real clients at port() and
 * then inspect what they sent. The constructor binds and listens, then starts the accepting
 * thread. That thread starts one worker per connection. A worker reads a single request, asks the
 * handler for the reply, records the request and sends the bytes. The mutex guards the shutdown
 * flag, open sockets, worker threads and recorded requests. The destructor wakes stalled workers,
 * ends the accept loop and joins every thread before WSACleanup.
 */
#pragma once

// A plain-HTTP server on 127.0.0.1 over winsock for the WinINet tests: it records every
// request as it arrived on the wire and answers with the bytes its handler gives, each
// connection on a thread of its own.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexmora::test {

// One parsed request; target is the text between the first and last space of the request line.
struct WireRequest {
    std::string method;
    std::string target;
    std::vector<std::string> headerLines; // as sent, without CR LF
    std::string body;

    // The value of the first header of that name (ASCII case ignored), or nothing.
    std::string Header(std::string_view name) const {
        for (const std::string& line : headerLines) {
            const size_t colon = line.find(':');
            // The colon must sit exactly at the name's length, so only equally long names are
            // compared: in "Content-Length: 5" the colon is at 14, matching the 14-character
            // "Content-Length".
            if (colon != name.size()) {
                continue;
            }
            bool same = true;
            for (size_t i = 0; i < colon && same; ++i) {
                same = std::tolower(static_cast<unsigned char>(line[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (same) {
                // Only spaces after the colon are skipped and trailing ones are kept; an empty
                // value such as "Host:" returns the same empty string as a missing header.
                const size_t value = line.find_first_not_of(' ', colon + 1);
                return value == std::string::npos ? std::string() : line.substr(value);
            }
        }
        return {};
    }
};

struct WireReply {
    std::string bytes;
    // Keep the connection open after the bytes, sending nothing more, until the server ends.
    bool stall = false;

    // Caller headers come before the Content-Length and Connection lines added here; Http(404,
    // "no") yields "HTTP/1.1 404 Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno".
    static WireReply Http(int status, std::string body, std::vector<std::string> headers = {}) {
        std::string bytes = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
        for (const std::string& header : headers) {
            bytes += header + "\r\n";
        }
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        return WireReply{bytes + body};
    }
};

class WinLoopbackServer {
public:
    using Handler = std::function<WireReply(const WireRequest&)>;

    // Port 0 lets the system choose a free port, read back through getsockname; on any failure
    // port() stays 0 and no accepting thread starts.
    explicit WinLoopbackServer(Handler handler) : handler_(std::move(handler)) {
        WSADATA data{};
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        int length = sizeof address;
        if (listener_ == INVALID_SOCKET ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    // Shutting the clients down under the lock makes workers blocked in recv return. Closing the
    // listener makes accept fail so AcceptLoop ends. The acceptor is joined before the workers
    // because it is the one that appends to workers_.
    ~WinLoopbackServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (SOCKET client : clients_) {
                ::shutdown(client, SD_BOTH);
            }
        }
        stopped_.notify_all();
        ::closesocket(listener_);
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        for (std::thread& worker : workers_) {
            worker.join();
        }
        if (started_) {
            ::WSACleanup();
        }
    }

    WinLoopbackServer(const WinLoopbackServer&) = delete;
    WinLoopbackServer& operator=(const WinLoopbackServer&) = delete;

    int port() const { return port_; }

    std::vector<WireRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits until `count` requests have arrived.
    void WaitForRequests(size_t count) const {
        // No timeout: this blocks for good if fewer requests ever arrive.
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return requests_.size() >= count; });
    }

private:
    void AcceptLoop() {
        for (;;) {
            SOCKET client = ::accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) {
                return;
            }
            // Checking stopping_ and adding the socket under one lock means the destructor either
            // sees this client in clients_ or the loop sees the flag and drops it.
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::closesocket(client);
                return;
            }
            clients_.push_back(client);
            workers_.emplace_back([this, client] { Serve(client); });
        }
    }

    // Reads one request; false when the connection ended first.
    static bool ReadRequest(SOCKET client, WireRequest& request) {
        std::string data;
        char buffer[4096];
        size_t headEnd = std::string::npos;
        // Bytes received past the blank line are kept and become the start of the body.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const int got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return false;
            }
            data.append(buffer, static_cast<size_t>(got));
        }
        std::vector<std::string> lines;
        // headEnd is the CR LF closing the last header line, so that line ends exactly there and
        // the next begin passes headEnd; "GET / HTTP/1.1\r\n\r\n" gives headEnd 14 and one line.
        for (size_t begin = 0; begin < headEnd;) {
            size_t end = data.find("\r\n", begin);
            lines.push_back(data.substr(begin, end - begin));
            begin = end + 2;
        }
        // Empty only when the data starts with the blank line, so headEnd is 0.
        if (lines.empty()) {
            return false;
        }
        const std::string& first = lines.front();
        const size_t space = first.find(' ');
        const size_t second = first.rfind(' ');
        request.method = first.substr(0, space);
        request.target = first.substr(space + 1, second - space - 1);
        request.headerLines.assign(lines.begin() + 1, lines.end());
        const std::string length = request.Header("Content-Length");
        const size_t want = length.empty() ? 0 : std::stoul(length);
        request.body = data.substr(headEnd + 4);
        // The body may end up longer than Content-Length if more bytes arrived; it is not trimmed.
        while (request.body.size() < want) {
            const int got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return false;
            }
            request.body.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    void Serve(SOCKET client) {
        WireRequest request;
        if (ReadRequest(client, request)) {
            // The handler runs before the request is recorded, so WaitForRequests returns only
            // once the reply exists, possibly before it is sent.
            const WireReply reply = handler_(request);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            arrived_.notify_all();
            for (size_t sent = 0; sent < reply.bytes.size();) {
                const int n = ::send(client, reply.bytes.data() + sent,
                                     static_cast<int>(reply.bytes.size() - sent), 0);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            // A stalled reply keeps the socket open until the destructor sets stopping_.
            if (reply.stall) {
                std::unique_lock lock(mutex_);
                stopped_.wait(lock, [this] { return stopping_; });
            }
        }
        ::shutdown(client, SD_SEND);
        // Let the client read everything before the connection goes.
        char sink[1024];
        while (::recv(client, sink, sizeof sink, 0) > 0) {
        }
        // Removing and closing under the lock keeps the destructor from shutting down a handle
        // already closed.
        std::lock_guard lock(mutex_);
        std::erase(clients_, client);
        ::closesocket(client);
    }

    Handler handler_;
    bool started_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread acceptor_;
    // Mutable so the const readers Requests and WaitForRequests can lock it and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    // Wakes workers held open by a stalled reply.
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<SOCKET> clients_;
    std::vector<std::thread> workers_;
    std::vector<WireRequest> requests_;
};

} // namespace vexmora::test
