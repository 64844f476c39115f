#include "BaseSystem/PowerOnState.h"

#include "HalCortex.h"

#include <cstring>

namespace PowerOnState
{
namespace
{
constinit Registration* g_first = nullptr;

bool runsBefore(const Registration& a, const Registration& b)
{
    if (a.stage() != b.stage())
        return a.stage() < b.stage();
    return std::strcmp(a.name(), b.name()) < 0;
}
} // namespace

Registration::Registration(Stage stage, const char* name, void (*restore)()) noexcept
    : m_stage(stage), m_name(name), m_restore(restore)
{
    Registration** at = &g_first;
    while (*at && !runsBefore(*this, **at))
        at = &(*at)->m_next;
    m_next = *at;
    *at = this;
}

void restoreAll()
{
    Hal::InterruptLock lock; // as during a reset, no handler sees a module half restored
    for (Registration* r = g_first; r; r = r->m_next)
        r->m_restore();
}

const Registration* first()
{
    return g_first;
}
} // namespace PowerOnState
