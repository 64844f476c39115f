#include "SimDisplayApi.h"

#include "SimHttpApi.h"
#include "SimIli9341.h"
#include "SimPng.h"

#include <unistd.h>

namespace Sim::DisplayApi
{
namespace
{
using HttpApi::Reply;
using HttpApi::Request;

constexpr size_t kRecentViolations = 20;

// The picture of one firmware process: frames count from its start.
std::string etag(const std::string& tag)
{
    return "\"" + std::to_string(::getpid()) + "-" + tag + "\"";
}

Reply screenPng(bool raw, const std::string& ifNoneMatch)
{
    const std::string tag = etag(raw ? Ili9341::memoryTag() : Ili9341::screenTag());
    Reply reply;
    reply.contentType = "image/png";
    reply.headers["ETag"] = tag;
    reply.headers["X-Frames-Drawn"] = std::to_string(Ili9341::status().framesDrawn);
    if (ifNoneMatch == tag)
    {
        reply.status = 304;
        return reply;
    }
    const std::vector<uint16_t> pixels = raw ? Ili9341::frameMemory() : Ili9341::screen();
    reply.content = Png::encodeRgb565(pixels, Ili9341::kWidth, Ili9341::kHeight);
    if (reply.content.empty())
        return HttpApi::error(500, "the picture cannot be encoded");
    return reply;
}
} // namespace

nlohmann::json state()
{
    const Ili9341::Status s = Ili9341::status();
    nlohmann::json recent = nlohmann::json::array();
    const std::vector<Ili9341::Violation> log = Ili9341::violations();
    for (size_t i = log.size() > kRecentViolations ? log.size() - kRecentViolations : 0; i < log.size(); ++i)
        recent.push_back({{"time_ms", static_cast<double>(log[i].timeNs) / 1e6}, {"what", log[i].what}});
    return {{"on", s.displayOn && !s.inReset},
            {"asleep", s.asleep},
            {"in_reset", s.inReset},
            {"backlight", s.backlight},
            {"frames_drawn", s.framesDrawn},
            {"frame", s.framesDrawn}, // changes exactly when the picture changes
            {"pixels_written", s.pixelsWritten},
            {"bytes", s.bytes},
            {"memory_access", s.memoryAccess},
            {"pixel_format", s.pixelFormat},
            {"violations", s.violations},
            {"recent_violations", recent}};
}

void registerRoutes()
{
    HttpApi::addRoute("GET", "/api/screen.png",
                      [](const Request& req)
                      {
                          bool raw = false;
                          if (auto it = req.query.find("raw"); it != req.query.end())
                          {
                              if (it->second != "0" && it->second != "1")
                                  return HttpApi::error(400, "raw must be 0 or 1");
                              raw = it->second == "1";
                          }
                          std::string ifNoneMatch;
                          if (auto it = req.headers.find("if-none-match"); it != req.headers.end())
                              ifNoneMatch = it->second;
                          return HttpApi::onFirmwareThread([raw, ifNoneMatch]
                                                           { return screenPng(raw, ifNoneMatch); });
                      });
}
} // namespace Sim::DisplayApi
