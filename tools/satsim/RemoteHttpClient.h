#pragma once

#include <string>

// The plain-HTTP client the Windows build's tests drive the simulator's control channel with,
// over winsock. It is not the program's own transport on purpose: the tests' harness must keep
// working whatever the transport under test does (a cancel of every transfer, a fault).
namespace vexmora::satsim {

struct RemoteAnswer {
    int status = 0;
    std::string body;
};

// One exchange with 127.0.0.1:port (or another IPv4 host) on a connection of its own, closed
// after the answer. Throws std::runtime_error when the server cannot be reached or no whole
// answer arrives within timeoutMs.
RemoteAnswer RemoteExchange(const std::string& host, int port, const std::string& method,
                            const std::string& target, const std::string& body, int timeoutMs);

// Whether something accepts connections on host:port now.
bool RemoteListening(const std::string& host, int port);

} // namespace vexmora::satsim
