// Helpers of the register definitions: a register is a volatile 32-bit word at a fixed address.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Reg
{
using Word = volatile uint32_t;

template <typename Block> inline Block& at(uintptr_t address)
{
    return *reinterpret_cast<Block*>(address);
}

// Replaces the field of `width` bits at `shift` in a register.
inline void setField(Word& reg, unsigned shift, unsigned width, uint32_t value)
{
    const uint32_t mask = ((width >= 32 ? 0u : (1u << width)) - 1u) << shift;
    reg = (reg & ~mask) | ((value << shift) & mask);
}
} // namespace Reg

#define VELIR_REG_OFFSET(Block, member, offset)                                                              \
    static_assert(offsetof(Block, member) == (offset), #Block "::" #member " offset")
