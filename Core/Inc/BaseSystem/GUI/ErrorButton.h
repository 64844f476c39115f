// The indicator in the top right corner of every screen: home, or the warning sign while the
// error queue holds entries, or the gear while the instrument was held up. All three buttons share
// one rectangle; exactly one is shown. Home and error call back into the main view, whichever
// screen is shown.
#pragma once

#include <cstdint>

class CustomPushButton;
class View;
class IWidgetCallback;

class ErrorButton
{
public:
    static constexpr uint8_t kHomeId = 4;
    static constexpr uint8_t kErrorId = 20;
    static constexpr uint8_t kBusyId = 22;

    // Creates the buttons on the first call; every call makes the view their callback.
    static void createButton(View* view);
    // A view that goes away stops being the callback.
    static void releaseCallback(const IWidgetCallback* view);
    // Registers home and error with the view and shows the button of the state.
    static void Draw(View* view);
    // Turning it on also clears the busy state.
    static void setErrorState(bool on);
    // Ignored in error state.
    static void setBusyState(bool on);
    static bool errorState() { return m_errstate; }
    static bool busyState() { return m_busystate; }

    // The busy indication of the main loop: a pass that overran the busy timer shows the gear,
    // which stays for kBusyHoldMs after the last such pass so that a user can see it.
    static constexpr uint32_t kBusyHoldMs = 1000;
    static void notePass(bool overran);

    // Deletes the buttons (a fresh start in tests).
    static void resetState();

private:
    static void redraw();

    static CustomPushButton* ErrButton;
    static CustomPushButton* BusyButton;
    static CustomPushButton* HomeButton;
    static bool m_errstate;
    static bool m_busystate;
    static uint32_t m_busySince;
};
