#include "acquire/ServerFailover.h"

#include <algorithm>

#include "net/HttpRequest.h"
#include "platform/HttpTransport.h"

namespace vexmora {
namespace {

// Less time than this left is no time for a request: the budget counts as spent. It also keeps
// the request that ran into the deadline from being followed by one of a millisecond or two.
constexpr long kShortestRequestMs = 100;

} // namespace

std::size_t LastServers::Get(ServerRole role) const {
    return index_[static_cast<std::size_t>(role)].load();
}

void LastServers::Set(ServerRole role, std::size_t index) {
    index_[static_cast<std::size_t>(role)].store(index);
}

FailoverFetch::FailoverFetch(const FetchLimits& limits, LastServers* last)
    : limits_(limits), last_(last),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.budgetMs)) {}

long FailoverFetch::RemainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    return static_cast<long>(std::max<long long>(0, left.count()));
}

bool FailoverFetch::Spent() const {
    return RemainingMs() < kShortestRequestMs;
}

Bytes FailoverFetch::Get(const Text& url) const {
    long remaining = RemainingMs();
    if (remaining < kShortestRequestMs) {
        return {};
    }
    // A transport of its own per request, so that no request can outlast the source's budget
    // whatever the server does (the shared one allows ten minutes a request).
    platform::HttpTransportSettings settings;
    settings.totalTimeoutMs = remaining;
    settings.connectTimeoutMs = std::min(limits_.connectTimeoutMs, remaining);
    settings.idleTimeoutMs = std::min(limits_.idleTimeoutMs, remaining);
    settings.reuseConnections = false;
    std::unique_ptr<platform::HttpTransport> transport = platform::CreateHttpTransport(settings);
    HttpRequestOptions options;
    options.transport = transport.get();
    return HttpRequest(url, options);
}

bool FailoverFetch::TryEach(
    ServerRole role, const std::vector<Text>& bases,
    const std::function<bool(const Text& base, bool lastBase)>& attempt) const {
    std::size_t first = last_ != nullptr ? last_->Get(role) : 0;
    if (first >= bases.size()) {
        first = 0;
    }
    std::vector<std::size_t> order;
    if (!bases.empty()) {
        order.push_back(first);
    }
    for (std::size_t i = 0; i < bases.size(); ++i) {
        if (i != first) {
            order.push_back(i);
        }
    }
    for (std::size_t n = 0; n < order.size(); ++n) {
        std::size_t i = order[n];
        if (Spent()) {
            return false;
        }
        if (attempt(bases[i], n + 1 == order.size())) {
            if (last_ != nullptr) {
                last_->Set(role, i);
            }
            return true;
        }
    }
    return false;
}

} // namespace vexmora
