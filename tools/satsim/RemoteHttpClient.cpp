/*
 * Sends one HTTP/1.1 request per TCP connection over winsock and reads until the server closes. It
 * then requires a status line, the end of the headers and a Content-Length equal to the body
 * received. Winsock is started once by a function-local static that is cleaned up at exit. Socket
 * closes its descriptor on every path out, including throws. RemoteListening uses the same connect
 * to test a port.
 */
#include "tools/satsim/RemoteHttpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace vexmora::satsim {

namespace {

// Winsock for the whole process, from the first exchange to the program's end.
class WinsockSession {
public:
    WinsockSession() {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("winsock cannot start");
        }
    }
    ~WinsockSession() { ::WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

void StartWinsock() {
    // Constructed on the first call only, and the start is thread-safe. If WSAStartup fails, the
    // throw leaves the static unbuilt, so the next call tries again.
    static WinsockSession session;
}

class Socket {
public:
    // IPv4 only, matching Connect.
    Socket() : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        if (socket_ == INVALID_SOCKET) {
            throw std::runtime_error("no socket: error " + std::to_string(::WSAGetLastError()));
        }
    }
    ~Socket() { ::closesocket(socket_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SOCKET get() const { return socket_; }

private:
    SOCKET socket_;
};

bool Connect(const Socket& socket, const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    // Only numeric IPv4 text is accepted, with no name lookup: "localhost" throws.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + host);
    }
    // Returns false on a refused or timed-out connect; callers read WSAGetLastError for the
    // reason.
    return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
           0;
}

} // namespace

RemoteAnswer RemoteExchange(const std::string& host, int port, const std::string& method,
                            const std::string& target, const std::string& body, int timeoutMs) {
    StartWinsock();
    const std::string what = method + " http://" + host + ":" + std::to_string(port) + target;
    Socket socket;
    // Winsock takes these timeouts as a DWORD of milliseconds. They apply to each send and recv
    // call, not to the exchange as a whole.
    DWORD timeout = static_cast<DWORD>(timeoutMs);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    if (!Connect(socket, host, port)) {
        throw std::runtime_error(what + ": cannot connect, error " +
                                 std::to_string(::WSAGetLastError()));
    }
    // "Connection: close" makes the server end the connection after its answer, and the read loop
    // below relies on that to find the end.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + ":" +
                          std::to_string(port) + "\r\nConnection: close\r\n";
    if (method == "POST") {
        request += "Content-Type: application/octet-stream\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
        // send may take fewer bytes than offered, so the loop resends the rest. At most 1 MiB goes
        // per call, which keeps the count within int.
        int n = ::send(socket.get(), request.data() + sent,
                       static_cast<int>(std::min<size_t>(request.size() - sent, 1 << 20)), 0);
        if (n <= 0) {
            throw std::runtime_error(what + ": cannot send, error " +
                                     std::to_string(::WSAGetLastError()));
        }
        sent += static_cast<size_t>(n);
    }
    // The server closes the connection after its answer.
    std::string received;
    char buffer[65536];
    for (;;) {
        int n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        // 0 is an orderly close: the whole answer has arrived.
        if (n == 0) {
            break;
        }
        if (n < 0) {
            throw std::runtime_error(what + ": no whole answer, error " +
                                     std::to_string(::WSAGetLastError()));
        }
        received.append(buffer, static_cast<size_t>(n));
    }
    size_t headEnd = received.find("\r\n\r\n");
    // The status is read from offset 9 of "HTTP/1.1 200 OK", so at least 12 bytes must be there
    // before atoi.
    if (received.rfind("HTTP/1.", 0) != 0 || received.size() < 12 || headEnd == std::string::npos) {
        throw std::runtime_error(what + ": no HTTP answer");
    }
    RemoteAnswer answer;
    // For example, "HTTP/1.1 404 Not Found" gives 404; atoi stops at the space.
    answer.status = std::atoi(received.c_str() + 9);
    answer.body = received.substr(headEnd + 4);
    // Every answer of the control channel carries its length; a shorter body was cut off.
    std::string head = received.substr(0, headEnd + 2);
    // Lowered so that the header name matches whatever case the server used.
    for (char& c : head) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The head keeps the \r\n that ends its last line, so every header line, the first included,
    // starts after a \r\n.
    size_t length = head.find("\r\ncontent-length:");
    if (length == std::string::npos) {
        throw std::runtime_error(what + ": the answer has no length");
    }
    // 17 is the length of "\r\ncontent-length:". strtoull skips the spaces before the number.
    unsigned long long expected = std::strtoull(head.c_str() + length + 17, nullptr, 10);
    if (answer.body.size() != expected) {
        throw std::runtime_error(what + ": the answer was cut off");
    }
    return answer;
}

// True only if a connect succeeds now; the probing socket is closed on return.
bool RemoteListening(const std::string& host, int port) {
    StartWinsock();
    Socket socket;
    return Connect(socket, host, port);
}

} // namespace vexmora::satsim
