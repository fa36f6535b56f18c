#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "net/Text.h"

namespace vexmora {

// The roles that have a list of bases (Endpoints).
enum class ServerRole { Fy4aImage, Fy4aQuery, Fy4aTile, Himawari, Fy4bImage };

// How long one source may take across all its bases, and the time-outs of each request in it.
// Milliseconds (<chrono> does not build with GBK literals).
struct FetchLimits {
    long budgetMs = 120'000;
    long connectTimeoutMs = 30'000;
    long idleTimeoutMs = 60'000; // nothing received for so long
};

// Which base of each role served last, so the next refresh asks it first. Kept for the run
// only; safe to use from any thread.
class LastServers {
public:
    std::size_t Get(ServerRole role) const;
    void Set(ServerRole role, std::size_t index);

private:
    std::array<std::atomic<std::size_t>, 5> index_{};
};

// One source's fetch: GETs bounded by what is left of the budget, and the order in which a
// role's bases are tried.
class FailoverFetch {
public:
    FailoverFetch(const FetchLimits& limits, LastServers* last);

    // One GET with every request option at its default, ended when the budget runs out;
    // empty when nothing was received or the budget is spent.
    Bytes Get(const Text& url) const;
    // The budget is spent: no further request is made.
    bool Spent() const;

    // Tries `attempt` on each base of `bases`, the one that served last first and then the
    // others in list order, until it yields a picture (true) or the budget is spent. Remembers
    // the base that served. False when no base did. `lastBase` tells the attempt that no other
    // base follows, so it asks for everything a single server would be asked for.
    bool TryEach(ServerRole role, const std::vector<Text>& bases,
                 const std::function<bool(const Text& base, bool lastBase)>& attempt) const;

private:
    long RemainingMs() const;

    FetchLimits limits_;
    LastServers* last_;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace vexmora
