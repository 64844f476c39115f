// printf's "%.<decimals>f" and "%.<decimals>e" of a double (no width, no flags), written with
// integers: the exact binary value rounded to the nearest, ties to even, as printf rounds. The
// float printf costs thousands of instructions (on the MCU in software double arithmetic); the
// usual values need a few integer steps. Each returns false where its integers would not hold
// the value (more than 19 digits); the caller then takes printf.
#pragma once

#include <cstddef>

// Writes the text (no terminating NUL) to out, which must hold 48 characters.
bool printFixed(double value, int decimals, char* out, size_t& length);
bool printExponent(double value, int decimals, char* out, size_t& length);
