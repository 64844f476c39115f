#include "SimRelayApi.h"

#include "SimBoard.h"
#include "SimHttpApi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Sim::RelayApi
{
namespace
{
using HttpApi::Reply;
using nlohmann::json;

// The plot of an operation shows a little of the resistance before and after it.
constexpr uint64_t kMarginNs = 5'000'000;
constexpr int kDefaultCount = 8;
constexpr int kMaxCount = 64;

double ms(uint64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

json ohms(double value)
{
    return std::isfinite(value) ? json(value) : json(nullptr); // null: the terminals are open
}

json pulseCounts()
{
    const RelayBoard::PulseCounts counts = RelayBoard::pulseCounts();
    json groups = json::array();
    for (int g = 0; g < RelayBoard::kGroups; ++g)
    {
        json relays = json::array();
        for (int r = 0; r < RelayBoard::kRelays; ++r)
            relays.push_back(counts[static_cast<size_t>(g * RelayBoard::kRelays + r)]);
        groups.push_back(relays);
    }
    return {{"groups", groups}, {"bypass", counts.back()}};
}

json transitions(int count)
{
    const auto& log = RelayBoard::coilLog();
    const std::vector<Operation> all = operations({log.begin(), log.end()});
    const uint64_t now = Sim::nowNs();
    json list = json::array();
    for (size_t i = all.size() > static_cast<size_t>(count) ? all.size() - count : 0; i < all.size(); ++i)
    {
        const Operation& op = all[i];
        const uint64_t from = op.startNs > kMarginNs ? op.startNs - kMarginNs : 0;
        const uint64_t to = op.endNs ? std::min(op.endNs + kMarginNs, now) : now;
        json samples = json::array();
        double last = NAN;
        for (const RelayBoard::Sample& s : RelayBoard::history(from))
        {
            if (s.timeNs > to)
                break;
            samples.push_back({ms(s.timeNs), ohms(s.ohms)});
            last = s.ohms;
        }
        list.push_back({{"start_ms", ms(op.startNs)},
                        {"end_ms", op.endNs ? json(ms(op.endNs)) : json(nullptr)},
                        {"pulses", op.pulses},
                        {"moves", op.moves},
                        {"invalid_pulses", op.invalidPulses},
                        {"from_ohms", samples.empty() ? json(nullptr) : samples.front()[1]},
                        {"to_ohms", ohms(last)},
                        {"samples", samples}});
    }
    return {{"operations", list}, {"now_ms", ms(now)}};
}
} // namespace

std::vector<Operation> operations(const std::vector<RelayBoard::CoilPulse>& log)
{
    std::vector<Operation> ops;
    bool running = false; // a coil of the last operation is still energised
    for (const RelayBoard::CoilPulse& p : log)
    {
        if (ops.empty() || (!running && p.startNs > ops.back().endNs + kOperationGapNs))
        {
            ops.push_back({p.startNs, 0, 0, 0, 0});
            running = false;
        }
        Operation& op = ops.back();
        ++op.pulses;
        op.moves += p.moved;
        op.invalidPulses += !p.valid;
        if (p.endNs == 0)
            running = true;
        else
            op.endNs = std::max(op.endNs, p.endNs);
    }
    if (running && !ops.empty())
        ops.back().endNs = 0;
    return ops;
}

void registerRoutes()
{
    HttpApi::addRoute("GET", "/api/relays/pulses",
                      [](const HttpApi::Request&) {
                          return HttpApi::onFirmwareThread([] { return Reply{200, pulseCounts()}; });
                      });
    HttpApi::addRoute(
        "GET", "/api/relays/transitions",
        [](const HttpApi::Request& req)
        {
            int count = kDefaultCount;
            if (auto it = req.query.find("count"); it != req.query.end())
            {
                char* end = nullptr;
                const long n = std::strtol(it->second.c_str(), &end, 10);
                if (it->second.empty() || *end != '\0' || n < 1 || n > kMaxCount)
                    return HttpApi::error(400, "count must be a whole number from 1 to 64");
                count = static_cast<int>(n);
            }
            return HttpApi::onFirmwareThread([count] { return Reply{200, transitions(count)}; });
        });
}
} // namespace Sim::RelayApi
