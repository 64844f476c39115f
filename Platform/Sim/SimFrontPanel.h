// The front panel page of velir-sim at "/": the instrument's screen with touch by mouse, an SCPI
// console, the relay board and the board controls, in plain HTML, CSS and JavaScript built into
// the program (Platform/Sim/FrontPanel). The page uses only the control API.
#pragma once

namespace Sim::FrontPanel
{
// Registers "/" (index.html) and "/<name>" for every other file of the page.
void registerRoutes();
} // namespace Sim::FrontPanel
