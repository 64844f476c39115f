// The error/busy/home indicator at the top right of the screens.
#pragma once

class ErrorButton
{
public:
    static void setBusyState(bool on);
    static bool busyState() { return m_busystate; }

private:
    static bool m_busystate;
};
