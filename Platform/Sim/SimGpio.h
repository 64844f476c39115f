// GPIO of the simulated board: pin levels, modes, and listeners for the device models.
#pragma once

#include "HalGpio.h"

#include <functional>

namespace Sim::Gpio
{
// Level of a pin as driven by the firmware (outputs) or from outside (inputs).
bool level(GpioPort port, unsigned pin);
GpioMode mode(GpioPort port, unsigned pin);
GpioPull pull(GpioPort port, unsigned pin);
// Drives an input pin from outside; an edge on a pin configured for interrupts raises its line.
void driveInput(GpioPort port, unsigned pin, bool high);

// Called on the firmware thread after every firmware write that changes an output pin.
using Listener = std::function<void(GpioPort port, unsigned pin, bool high)>;
int addListener(Listener listener);
void removeListener(int id);
// A listener that is part of the board's wiring (a device model): kept across resetPins.
int addBoardListener(Listener listener);

// Back to reset state: every pin an input at low level, no listeners kept.
void resetPins();
} // namespace Sim::Gpio
