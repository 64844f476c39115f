#include "BaseSystem/GUI/ErrorButton.h"

bool ErrorButton::m_busystate = false;

// Placeholder until the widgets land: keeps the state, draws nothing.
void ErrorButton::setBusyState(bool on)
{
    m_busystate = on;
}
