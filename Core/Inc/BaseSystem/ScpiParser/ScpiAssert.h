// Assertion of the parameter store and the SCPI engine: an inconsistent command table or a broken
// invariant stops the firmware with the engine's fault code.
#pragma once

#include "BaseSystem/StmAssert.h"

#define SCPI_ASSERT(condition, message)                                                                      \
    StmAssert::Assert(static_cast<bool>(condition), __PRETTY_FUNCTION__, __LINE__, message, ERRH_SCPI)
