// The display in the HTTP control API: the panel as a PNG and its state.
#pragma once

#include <nlohmann/json.hpp>

namespace Sim::DisplayApi
{
// The "display" object of /api/state (firmware thread).
nlohmann::json state();
// GET /api/screen.png.
void registerRoutes();
} // namespace Sim::DisplayApi
