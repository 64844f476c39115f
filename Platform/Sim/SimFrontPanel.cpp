#include "SimFrontPanel.h"

#include "SimEmbeddedFiles.h"
#include "SimHttpApi.h"

#include <string>

namespace Sim::FrontPanel
{
namespace
{
std::string contentType(std::string_view name)
{
    const auto endsWith = [&](std::string_view suffix)
    { return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix; };
    if (endsWith(".html"))
        return "text/html; charset=utf-8";
    if (endsWith(".css"))
        return "text/css; charset=utf-8";
    if (endsWith(".js"))
        return "text/javascript; charset=utf-8";
    if (endsWith(".svg"))
        return "image/svg+xml";
    if (endsWith(".png"))
        return "image/png";
    return "application/octet-stream";
}
} // namespace

void registerRoutes()
{
    for (const EmbeddedFile& file : embeddedFiles())
    {
        const std::string path = file.name == "index.html" ? "/" : "/" + std::string(file.name);
        HttpApi::addRoute("GET", path,
                          [type = contentType(file.name), content = file.content](const HttpApi::Request&)
                          { return HttpApi::content(type, std::string(content)); });
    }
}
} // namespace Sim::FrontPanel
