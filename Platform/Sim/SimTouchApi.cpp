#include "SimTouchApi.h"

#include "SimBoard.h"
#include "SimHttpApi.h"
#include "SimI2c.h"
#include "SimTouch.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Sim::TouchApi
{
namespace
{
using HttpApi::Reply;
using HttpApi::Request;
using nlohmann::json;

constexpr double kDefaultPressMs = 100;
constexpr double kMaxGestureMs = 60000;
constexpr size_t kMaxPathPoints = 1000;
// How long after its end a gesture's release may take to reach the firmware.
constexpr int kDeliveryGraceMs = 3000;

bool wholeNumberIn(const json& value, unsigned limit, unsigned& out)
{
    if (!value.is_number())
        return false;
    const double v = value.get<double>();
    if (!std::isfinite(v) || v < 0 || v >= limit || v != std::floor(v))
        return false;
    out = static_cast<unsigned>(v);
    return true;
}

bool parsePoint(const json& xv, const json& yv, Touch::Step& step, std::string& error)
{
    if (!wholeNumberIn(xv, Touch::kScreenWidth, step.x))
    {
        error = "x must be a whole number from 0 to " + std::to_string(Touch::kScreenWidth - 1);
        return false;
    }
    if (!wholeNumberIn(yv, Touch::kScreenHeight, step.y))
    {
        error = "y must be a whole number from 0 to " + std::to_string(Touch::kScreenHeight - 1);
        return false;
    }
    return true;
}

// A time in milliseconds from minMs to the longest gesture.
bool parseMs(const json& value, double minMs, double& ms, std::string& error)
{
    ms = value.is_number() ? value.get<double>() : NAN;
    if (!(ms >= minMs && ms <= kMaxGestureMs))
    {
        error = "ms must be a number of milliseconds from " + std::to_string(static_cast<int>(minMs)) +
                " to " + std::to_string(static_cast<int>(kMaxGestureMs));
        return false;
    }
    return true;
}

uint64_t toNs(double ms)
{
    return static_cast<uint64_t>(ms * 1e6);
}

const char* const kUsage = "expected {\"x\": column, \"y\": row, \"ms\": press time} or "
                           "{\"path\": [[x, y, ms since the press], ...]}";

// A drag: the finger goes down at the first point, is at each point from its time on (ms since
// the press) and lifts at the time of the last one.
bool parsePath(const json& path, std::vector<Touch::Step>& steps, std::string& error)
{
    if (!path.is_array() || path.empty() || path.size() > kMaxPathPoints)
    {
        error = "path must be a list of 1 to " + std::to_string(kMaxPathPoints) + " points [x, y, ms]";
        return false;
    }
    std::vector<double> times;
    for (const json& point : path)
    {
        Touch::Step step;
        double ms = 0;
        if (!point.is_array() || point.size() != 3)
        {
            error = "each point of the path must be [x, y, ms since the press]";
            return false;
        }
        if (!parsePoint(point[0], point[1], step, error) || !parseMs(point[2], 0, ms, error))
            return false;
        if (!times.empty() && ms < times.back())
        {
            error = "the times of the path must not go back";
            return false;
        }
        times.push_back(ms);
        steps.push_back(step);
    }
    if (times.back() < 1)
    {
        error = "the path must last at least 1 ms";
        return false;
    }
    // Each point is held until the next one's time; the first from the press on.
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const double from = i == 0 ? 0 : times[i];
        const double until = i + 1 < steps.size() ? times[i + 1] : times.back();
        steps[i].holdNs = toNs(until) - toNs(from);
    }
    return true;
}

// {"x":160,"y":107,"ms":150} or {"path":[[x,y,ms],...]}: the steps of the gesture, or why not.
bool parseGesture(const json& body, std::vector<Touch::Step>& steps, std::string& error)
{
    if (!body.is_object())
    {
        error = kUsage;
        return false;
    }
    if (body.contains("path"))
    {
        if (body.contains("x") || body.contains("y") || body.contains("ms"))
        {
            error = "give either x, y and ms or a path, not both";
            return false;
        }
        return parsePath(body["path"], steps, error);
    }
    if (!body.contains("x") || !body.contains("y"))
    {
        error = kUsage;
        return false;
    }
    Touch::Step step;
    double ms = kDefaultPressMs;
    if (!parsePoint(body["x"], body["y"], step, error) ||
        (body.contains("ms") && !parseMs(body["ms"], 1, ms, error)))
        return false;
    step.holdNs = toNs(ms);
    steps.push_back(step);
    return true;
}

Reply postTouch(const Request& request)
{
    std::vector<Touch::Step> steps;
    std::string error;
    if (!parseGesture(request.body, steps, error))
        return HttpApi::error(400, error);

    // One finger: touches asked for at the same time follow one another.
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);
    auto gesture = std::make_shared<uint64_t>(0);
    const Reply started = HttpApi::onFirmwareThread(
        [steps, gesture]
        {
            *gesture = Touch::startGesture(steps);
            return Reply{200, {}};
        });
    if (started.status != 200)
        return started;
    uint64_t totalNs = 0;
    for (const Touch::Step& s : steps)
        totalNs += s.holdNs;
    const Touch::Delivery d =
        Touch::waitForRelease(*gesture, static_cast<int>(totalNs / 1'000'000) + kDeliveryGraceMs);
    json body = {{"delivered", d.releaseRead},
                 {"press_read", d.pressRead},
                 {"ms", static_cast<double>(totalNs) / 1e6},
                 {"x", steps.back().x},
                 {"y", steps.back().y}};
    if (d.releaseRead)
        return {200, body};
    if (d.superseded)
        body["error"] = "the touch was cut short (by another touch or a reset of the board)";
    else if (!d.pressRead)
        body["error"] = "the firmware did not read the touch (the touch controller is not running)";
    else
        body["error"] = "the firmware did not read the release";
    return {504, body};
}
} // namespace

void registerRoutes()
{
    HttpApi::addRoute("POST", "/api/touch", postTouch);
}

json touchState()
{
    const Touch::State s = Touch::state();
    return {{"finger_down", s.fingerDown},
            {"x", s.x},
            {"y", s.y},
            {"controller",
             {{"in_reset", s.inReset}, {"ready", s.ready}, {"mode", s.triggerMode ? "trigger" : "polling"}}},
            {"reports", s.reports},
            {"interrupts", s.interrupts},
            {"status_reads", s.statusReads},
            {"gestures", s.gestures}};
}

json i2cState()
{
    json violations = json::array();
    for (const I2c::Violation& v : I2c::violations())
        violations.push_back({{"time_ms", static_cast<double>(v.timeNs) / 1e6}, {"what", v.what}});
    return {{"violations", violations}};
}
} // namespace Sim::TouchApi
