// Read-only view of a null-terminated array of pointers, such as a command's parameter list.
#pragma once

#include "BaseSystem/ScpiParser/ScpiAssert.h"

#include <cstddef>

template <typename T> class ConstPointerVector
{
public:
    constexpr explicit ConstPointerVector(T* data) : m_data(data) {}

    size_t size() const
    {
        SCPI_ASSERT(m_data, "m_data");
        size_t n = 0;
        while (m_data[n] != nullptr)
            ++n;
        return n;
    }
    T& operator[](size_t i) const
    {
        SCPI_ASSERT(m_data, "m_data");
        return m_data[i];
    }
    T& back() const
    {
        SCPI_ASSERT(m_data, "m_data");
        return m_data[size() - 1];
    }

    T* m_data;
};
