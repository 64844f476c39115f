// The independent watchdog of the simulated board, as tests and the control API see it.
//
// Once started it resets the board when it is not refreshed within its period, also when the
// firmware spins in a loop that calls nothing: a host thread watches the deadline. In real time
// that reset comes at the deadline; in fast mode a core that makes no seam call for a while is
// taken as stuck and the clock jumps to the deadline at once. In manual mode only the simulated
// clock counts, so a core that never waits is never reset.
#pragma once

#include <cstdint>

namespace Sim::Iwdg
{
bool running();
uint32_t prescalerCode();
uint32_t reload();
// (reload + 1) × (4 << prescaler code) periods of the 32 kHz low-speed oscillator.
uint64_t periodNs();
// Simulated time at which the watchdog resets the board unless refreshed.
uint64_t deadlineNs();
uint64_t refreshes();
bool debugFreeze();

// Host time without a seam call after which a fast-mode core counts as stuck: short when
// interrupts are masked (nothing can ever end such a loop), longer otherwise.
inline constexpr unsigned kStuckMaskedHostMs = 200;
inline constexpr unsigned kStuckHostMs = 1000;
} // namespace Sim::Iwdg
