// Text forms of reply values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends text to a reply, after a ',' when the reply already holds something.
void appendStringToVector(std::string_view text, std::vector<uint8_t>& out);
// A double as replied: digits after the point as the resolution asks, trailing zeros trimmed,
// exponent form for many resolution steps; "NAN", "INF" and "0" for the special values.
std::string formatDouble(double value, double resolution);
// The printf format formatDouble starts from.
std::string computeOutputFormat(double value, double resolution);
// Appends a definite-length block header for length data bytes ("#" digit-count length).
void appendBlockHeader(size_t length, std::vector<uint8_t>& out);
