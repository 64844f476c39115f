#pragma once

inline constexpr unsigned kSerialNoLength = 6;

// Writes the six-digit serial number and its terminating NUL to destination (7 bytes).
void GetSerialNo(char* destination);
