#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/satsim/HostileServer.h"
#include "tools/satsim/SatelliteSimulator.h"

// The command line's way to put a hostile server in front of one of the simulator's servers.
namespace vexmora::satsim {

struct HostileSwitch {
    Endpoint endpoint = Endpoint::Himawari;
    HostileMode mode = HostileMode::Refused;
    HostileTarget target = HostileTarget::Every;
};

// "ROLE=MODE" or "ROLE=MODE:pictures": ROLE an endpoint name ("himawari", "fy4a-tile", ...),
// MODE a HostileModeName; ":pictures" keeps a wire mode to picture requests.
bool ParseHostileSwitch(const std::string& text, HostileSwitch& out);

// Starts a hostile server that stands in front of the simulator's (started) endpoint and passes
// on what its mode leaves alone, and points every variable whose address is that endpoint's at
// it instead. Throws std::runtime_error when it cannot bind.
std::unique_ptr<HostileServer>
StartHostileServer(SatelliteSimulator& simulator, const HostileSwitch& hostile,
                   std::vector<std::pair<std::string, std::string>>& variables);

} // namespace vexmora::satsim
