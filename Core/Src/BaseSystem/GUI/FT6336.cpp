#include "BaseSystem/GUI/FT6336.h"

// Placeholder until the touch controller driver lands: the interrupt reads nothing yet.
void FT6336handleIrq() {}
