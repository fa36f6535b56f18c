/*
 * Turns a command-line switch into a hostile server placed in front of one of the simulator's
 * endpoints. ParseHostileSwitch splits "ROLE=MODE[:pictures]" into a HostileSwitch.
 * StartHostileServer takes that endpoint's address as the server's upstream, starts the server,
 * then rewrites every page variable that pointed at the endpoint so that clients reach the hostile
 * server instead.
 */
#include "tools/satsim/HostileSwitch.h"

namespace vexmora::satsim {

bool ParseHostileSwitch(const std::string& text, HostileSwitch& out) {
    // Splits at the first '=': "himawari=tile-bomb:pictures" gives the role "himawari" and the
    // mode text "tile-bomb:pictures".
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    // Filled in as a local copy, so `out` is written only when the whole switch parses.
    HostileSwitch parsed;
    if (!ParseEndpoint(text.substr(0, equals), parsed.endpoint)) {
        return false;
    }
    std::string mode = text.substr(equals + 1);
    const std::string picturesOnly = ":pictures";
    // The suffix is stripped only when something comes before it; ":pictures" on its own is left
    // whole and then looked up as a mode name.
    if (mode.size() > picturesOnly.size() &&
        mode.compare(mode.size() - picturesOnly.size(), picturesOnly.size(), picturesOnly) == 0) {
        parsed.target = HostileTarget::Pictures;
        mode.resize(mode.size() - picturesOnly.size());
    }
    if (!ParseHostileMode(mode, parsed.mode)) {
        return false;
    }
    out = parsed;
    return true;
}

std::unique_ptr<HostileServer>
StartHostileServer(SatelliteSimulator& simulator, const HostileSwitch& hostile,
                   std::vector<std::pair<std::string, std::string>>& variables) {
    HostileOptions options;
    options.mode = hostile.mode;
    options.target = hostile.target;
    // Requests that the mode leaves alone are passed to this address, the endpoint's own.
    options.upstream = simulator.Address(hostile.endpoint);
    auto server = std::make_unique<HostileServer>(options);
    server->Start();
    // The page variables carry a path behind the server's address: the address is replaced,
    // the path kept.
    for (auto& [name, address] : variables) {
        if (address.rfind(options.upstream, 0) == 0 && (address.size() == options.upstream.size() ||
                                                        address[options.upstream.size()] == '/')) {
            address = server->Address() + address.substr(options.upstream.size());
        }
    }
    return server;
}

} // namespace vexmora::satsim
