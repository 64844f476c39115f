// A read-only view on received bytes (pointer and length); valid only as long as the bytes are.
#pragma once

#include <cstdint>
#include <span>

using ByteView = std::span<const uint8_t>;
