// The touch panel in the HTTP control API: touches at screen coordinates, and what the touch
// controller and the shared I2C bus show in the board state.
#pragma once

#include <nlohmann/json.hpp>

namespace Sim::TouchApi
{
// POST /api/touch.
void registerRoutes();
// The "touch" and "i2c" parts of GET /api/state (on the firmware thread).
nlohmann::json touchState();
nlohmann::json i2cState();
} // namespace Sim::TouchApi
