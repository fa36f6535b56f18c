#pragma once

#include <memory>

#include "acquire/Endpoints.h"
#include "tests/support/BackgroundProcess.h"

// The satellite simulator in a process of its own on free loopback ports, so that what a test
// counts in its own process (memory, descriptors, threads) is the program's alone.
namespace vexmora::test {

class SimulatorProcess {
public:
    // Starts the simulator; Ready() is false when it could not be started or named no ports.
    SimulatorProcess();

    bool Ready() const { return ready_; }
    // One base per role, FengYun-4B included, as a build against the simulator has them.
    const Endpoints& ServerEndpoints() const { return endpoints_; }

private:
    std::unique_ptr<BackgroundProcess> process_;
    Endpoints endpoints_;
    bool ready_ = false;
};

} // namespace vexmora::test
