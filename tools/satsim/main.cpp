// vexmora-satsim: runs the satellite simulator until interrupted.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "tools/satsim/HostileSwitch.h"
#include "tools/satsim/SatelliteSimulator.h"

using namespace vexmora::satsim;

namespace {

// Goes to standard output for --help, and to standard error after a bad argument.
void Usage(std::FILE* out) {
    std::fprintf(
        out, "usage: vexmora-satsim [options]\n"
             "Serves stand-ins for the FengYun-4B, FengYun-4A and Himawari-8 servers, the update\n"
             "page and"
             " the two web sites on loopback, and a Himawari-8 mirror with /img/ at its root;\n"
             "then prints one VEXMORA_...=address line per build variable and runs until\n"
             "SIGINT or SIGTERM.\n"
             "  --port-base N        servers on ports N..N+6 (default: free ports)\n"
             "  --host ADDRESS       listen address (default 127.0.0.1)\n"
             "  --log FILE           request log, one JSON line per request\n"
             "                       (default satsim-requests.jsonl; '-' for none)\n"
             "  --addresses FILE     also write the VEXMORA_...=address lines to FILE\n"
             "  --print-cmake-args   also print one line of -DVEXMORA_...=address arguments\n"
             "  --print-only         print the addresses for --port-base and exit\n"
             "  --fault ENDPOINT=FAULT[,FAULT...]   switch failure modes on (repeatable)\n"
             "        endpoints: fy4a-image fy4a-query fy4a-tile himawari site himawari-mirror\n"
             "                   fy4b-image all\n"
             "        faults: down empty error-page garbage-image missing-markers bad-tile slow\n"
             "                forbidden hang not-found\n"
             "  --bad-tile N         the tile (1..4) that bad-tile spoils (default 2)\n"
             "  --slow-ms N          delay of the slow fault (default 1500)\n"
             "  --thumbnail-size N   pixels of the FengYun-4A thumbnail (default 1000)\n"
             "  --fixed-now T        answer as if the UTC time were T (seconds since 1970)\n"
             "  --lease-ms N         exit when no control request came for N ms\n"
             "  --errors FILE        write complaints to FILE rather than standard error\n"
             "  --hostile ENDPOINT=MODE[:pictures]   put a misbehaving server in front of the\n"
             "                       endpoint (repeatable); its address replaces the endpoint's\n"
             "                       in the printed lines; ':pictures' keeps the mode to picture\n"
             "                       requests and passes the rest on\n"
             "        modes: refused stall one-byte-per-second endless-body content-length-10g\n"
             "               redirect-loop redirect-other-host png-100000 tile-bomb\n"
             "               tile-bomb-mixed truncated-jpeg garbage-tile html-error-page\n"
             "               index-10mb not-tls killed-mid-body\n"
             "While running, GET <site>/satsim/fault?endpoint=E&fault=F&on=1|0,\n"
             "<site>/satsim/clear and <site>/satsim/requests control and inspect it\n"
             "(the whole control channel is listed in SatelliteSimulator.cpp);\n"
             "<site>/satsim/quit ends it.\n");
}

// Accepts only a whole non-negative decimal: "" and "12x" fail, as does anything above 6553500, so
// the cast to int cannot overflow. Callers add their own tighter ranges.
bool ParseInt(const char* text, int& out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 65535 * 100) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Holds one endpoint and fault pair from --fault, applied with SetFault once the simulator exists.
struct FaultSwitch {
    Endpoint endpoint;
    Fault fault;
};

// Parses "ENDPOINT=FAULT[,FAULT...]" and appends one switch per endpoint and fault, so
// "himawari=slow,down" adds two switches and "all=down" adds six.
bool ParseFaults(const std::string& spec, std::vector<FaultSwitch>& out) {
    size_t eq = spec.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    std::string name = spec.substr(0, eq);
    std::vector<Endpoint> endpoints;
    // "all" is no endpoint name; it expands to every entry of kAllEndpoints.
    if (name == "all") {
        endpoints.assign(std::begin(kAllEndpoints), std::end(kAllEndpoints));
    } else {
        Endpoint endpoint;
        if (!ParseEndpoint(name, endpoint)) {
            return false;
        }
        endpoints.push_back(endpoint);
    }
    std::string list = spec.substr(eq + 1);
    size_t start = 0;
    // An empty item, from "x=" or from a trailing comma, fails ParseFault and so rejects the whole
    // spec.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Fault fault;
        if (!ParseFault(item, fault)) {
            return false;
        }
        for (Endpoint endpoint : endpoints) {
            // "all=down" leaves the site server up, because the control requests under
            // <site>/satsim/ go through it; naming site itself still takes it down.
            if (!(endpoint == Endpoint::Site && fault == Fault::Down && name == "all")) {
                out.push_back({endpoint, fault});
            }
        }
        // The last item has no comma after it, so the loop ends here.
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return true;
}

} // namespace

// Arguments are parsed first. The servers then start with SIGINT and SIGTERM blocked, and the
// addresses are printed and written. Finally the main thread waits in sigwait until a signal, or
// the SIGTERM sent by onQuit, arrives.
int main(int argc, char** argv) {
    SimulatorOptions options;
    options.logPath = "satsim-requests.jsonl";
    std::string addressesPath;
    bool printCmakeArgs = false;
    bool printOnly = false;
    int badTile = 2;
    std::vector<FaultSwitch> faults;
    std::vector<HostileSwitch> hostiles;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it; a missing value
        // exits with status 2 at once.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vexmora-satsim: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--port-base") {
            // A base of 0 would mean free ports, so an explicit base must be positive.
            ok = ParseInt(value("--port-base"), options.portBase) && options.portBase > 0 &&
                 options.portBase <= 65530;
        } else if (arg == "--host") {
            options.host = value("--host");
        } else if (arg == "--log") {
            options.logPath = value("--log");
            if (options.logPath == "-") {
                options.logPath.clear();
            }
        } else if (arg == "--addresses") {
            addressesPath = value("--addresses");
        } else if (arg == "--print-cmake-args") {
            printCmakeArgs = true;
        } else if (arg == "--print-only") {
            printOnly = true;
        } else if (arg == "--fault") {
            ok = ParseFaults(value("--fault"), faults);
        } else if (arg == "--hostile") {
            HostileSwitch hostile;
            ok = ParseHostileSwitch(value("--hostile"), hostile);
            hostiles.push_back(hostile);
        } else if (arg == "--bad-tile") {
            ok = ParseInt(value("--bad-tile"), badTile) && badTile >= 1 && badTile <= 4;
        } else if (arg == "--slow-ms") {
            ok = ParseInt(value("--slow-ms"), options.slowDelayMs);
        } else if (arg == "--fixed-now") {
            char* end = nullptr;
            const char* text = value("--fixed-now");
            long long now = std::strtoll(text, &end, 10);
            // 0 is refused because a fixedNow of 0 means the live clock.
            ok = *text && !*end && now > 0;
            options.fixedNow = static_cast<std::time_t>(now);
        } else if (arg == "--errors") {
            // For a parent that cannot hand over a standard error of its choice (a Windows
            // program under Wine), and must not have its own pipes held by this program.
            const char* path = value("--errors");
            // The file is reopened for appending, so earlier complaints in it stay; a path that
            // cannot be opened rejects the argument.
            ok = std::freopen(path, "a", stderr) != nullptr;
        } else if (arg == "--lease-ms") {
            ok = ParseInt(value("--lease-ms"), options.leaseMs) && options.leaseMs > 0;
        } else if (arg == "--thumbnail-size") {
            ok = ParseInt(value("--thumbnail-size"), options.fy4aThumbnailSize) &&
                 options.fy4aThumbnailSize >= 16 && options.fy4aThumbnailSize <= 8000;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "vexmora-satsim: bad argument %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    // Without a fixed base, the ports are known only once bound, and print-only never binds.
    if (printOnly && options.portBase == 0) {
        std::fprintf(stderr, "vexmora-satsim: --print-only needs --port-base\n");
        return 2;
    }
    if (printOnly && !hostiles.empty()) {
        std::fprintf(stderr,
                     "vexmora-satsim: --hostile servers take free ports: no --print-only\n");
        return 2;
    }

    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // This must come before the simulator and the hostile servers start their threads, because a
    // thread inherits its creator's mask. Every thread then keeps both signals blocked, and they
    // stay pending until sigwait takes them, rather than ending the process before Stop runs.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // A quit request or a lapsed lease ends the program as a signal would.
    options.onQuit = [] { kill(getpid(), SIGTERM); };
    SatelliteSimulator simulator(options);
    // The faults and the bad tile are set before Start, so the first request already meets them.
    for (const FaultSwitch& s : faults) {
        simulator.SetFault(s.endpoint, s.fault);
    }
    simulator.SetBadTile(badTile);
    std::vector<std::pair<std::string, std::string>> variables;
    std::vector<std::unique_ptr<HostileServer>> hostileServers;
    if (!printOnly) {
        try {
            simulator.Start();
            variables = simulator.Variables();
            for (const HostileSwitch& hostile : hostiles) {
                // Each hostile server may replace its endpoint's address in variables, so it has
                // to run after Variables has filled them.
                hostileServers.push_back(StartHostileServer(simulator, hostile, variables));
            }
        } catch (const std::exception& error) {
            // Start throws std::runtime_error for a port it cannot bind; this is reported with
            // status 1, apart from status 2 for bad arguments.
            std::fprintf(stderr, "vexmora-satsim: %s\n", error.what());
            return 1;
        }
    }

    std::string lines;
    std::string cmakeArgs;
    // In print-only mode nothing is bound; the addresses follow from portBase alone.
    if (printOnly) {
        variables = simulator.Variables();
    }
    for (const auto& [name, address] : variables) {
        lines += name + "=" + address + "\n";
        // The arguments are joined with single spaces: "-DA=x -DB=y".
        cmakeArgs += (cmakeArgs.empty() ? "" : " ") + std::string("-D") + name + "=" + address;
    }
    std::cout << lines;
    if (printCmakeArgs) {
        std::cout << cmakeArgs << "\n";
    }
    // Flushed so that a parent reading the pipe sees the addresses before the program blocks in
    // sigwait.
    std::cout.flush();
    if (!addressesPath.empty()) {
        // Written whole under a temporary name, so a script polling for it never reads half.
        std::string temporary = addressesPath + ".tmp";
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before the rename. On POSIX, rename replaces an older file in one step.
        std::ofstream(temporary) << lines;
        if (std::rename(temporary.c_str(), addressesPath.c_str()) != 0) {
            std::fprintf(stderr, "vexmora-satsim: cannot write %s\n", addressesPath.c_str());
        }
    }
    if (printOnly) {
        return 0;
    }
    std::fprintf(stderr, "vexmora-satsim: ready (requests logged to %s)\n",
                 options.logPath.empty() ? "nowhere" : options.logPath.c_str());

    int received = 0;
    // Returns on SIGINT or SIGTERM, whether sent from outside or by onQuit.
    sigwait(&signals, &received);
    std::fprintf(stderr, "vexmora-satsim: stopping\n");
    // A stop that hangs (a server thread that never returns) must not keep the program, and the
    // ports and pipes it holds, alive.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::fprintf(stderr, "vexmora-satsim: the servers did not stop within 10 s\n");
        // _Exit skips destructors and exit handlers, so nothing left over can hold up the exit.
        std::_Exit(1);
    }).detach();
    // The hostile servers are destroyed first, ahead of the simulator whose endpoints they stand
    // in front of.
    hostileServers.clear();
    simulator.Stop();
    return 0;
}
