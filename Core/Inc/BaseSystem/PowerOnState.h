// The one list of everything the firmware holds in RAM and how each module returns to its
// power-on state.
//
// On the board a reset clears RAM and the start-up code sets every variable to its initial value;
// in the tests and the fuzz harnesses, which restart the firmware within one process,
// restoreAll() does the same. Every module with state registers once, in its source file, beside
// that state:
//
//     namespace
//     {
//     PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "Led", [] {
//         col = 1;
//         inc = +1;
//     });
//     }
//
// A class with private statics declares `static PowerOnState::Registration m_powerOn;` among
// them and defines it in its source: the restore then reaches them.
//
// Order: registrations run stage by stage (the order of Stage below) and, within a stage, in
// the order of their names. The list is kept sorted as registrations arrive, so the order does
// not depend on the order in which the C++ start-up runs the constructors of different files
// (which is unspecified). Names are unique within a stage (a unit test checks it).
//
// No heap: each registration is its own list node. The list head is constant-initialised, so
// registrations may arrive before or after any other static constructor. On the MCU the
// registrations cost a few bytes of RAM each and restoreAll() is never called.
#pragma once

#include <cstdint>

namespace PowerOnState
{
// Lower layers first: what a restore of a higher layer may use is already back at power-on.
enum class Stage : uint8_t
{
    BaseSystem,  // trace, assertions, error queue, status registers, timers, storage, power
    Transport,   // remote channels and the USB transport
    Application, // the decade instrument: settings, adjustment data, database, command table
    Gui,         // touch, widgets, screens
};

class Registration
{
public:
    // name: the module, unique within its stage. restore: puts the module's state back to the
    // values it has at power-on; it must not touch peripherals (start-up configures them again).
    Registration(Stage stage, const char* name, void (*restore)()) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    Stage stage() const { return m_stage; }
    const char* name() const { return m_name; }
    const Registration* next() const { return m_next; }

private:
    friend void restoreAll();

    Stage m_stage;
    const char* m_name;
    void (*m_restore)();
    Registration* m_next = nullptr;
};

// Every registered module back at its power-on state, in the order above.
void restoreAll();
// The registrations in the order restoreAll() runs them (nullptr: none).
const Registration* first();
} // namespace PowerOnState
