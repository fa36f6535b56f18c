/*
 * Starts the satellite simulator as a child process and reads the NAME=address lines it prints
 * first into the server endpoints. The object counts as ready only once eight distinct names have
 * arrived.
 */
#include "tests/soak/SimulatorProcess.h"

#include <map>
#include <string>

namespace vexmora::test {

SimulatorProcess::SimulatorProcess() {
    process_ = BackgroundProcess::Start({VEXMORA_SATSIM, "--log", ""}, {}, true);
    if (!process_) {
        return;
    }
    // It prints NAME=address for each of the eight addresses, then serves.
    std::map<std::string, std::string> addresses;
    std::string line;
    // Lines without '=' are skipped, and a repeated name overwrites its entry instead of counting
    // twice. So the loop ends only on eight distinct names or on a read that fails within
    // ReadLine's limit of 10000.
    while (addresses.size() < 8 && process_->ReadLine(line, 10000)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            addresses[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    // A failed read before all eight names leaves ready_ false and endpoints_ unset.
    if (addresses.size() < 8) {
        return;
    }
    endpoints_.fy4bImageServers = {addresses["VEXMORA_FY4B_IMAGE_SERVER"]};
    endpoints_.fy4aImageServers = {addresses["VEXMORA_FY4A_IMAGE_SERVER"]};
    endpoints_.fy4aQueryServers = {addresses["VEXMORA_FY4A_QUERY_SERVER"]};
    endpoints_.fy4aTileServers = {addresses["VEXMORA_FY4A_TILE_SERVER"]};
    // The Himawari base gets "/himawari8" appended, as the refresh writer does with the same
    // address.
    endpoints_.himawariServers = {addresses["VEXMORA_HIMAWARI_SERVER"] + "/himawari8"};
    endpoints_.fy4aSite = addresses["VEXMORA_FY4A_SITE"];
    endpoints_.himawariSite = addresses["VEXMORA_HIMAWARI_SITE"];
    endpoints_.updatePage = addresses["VEXMORA_UPDATE_PAGE"];
    ready_ = true;
}

} // namespace vexmora::test
