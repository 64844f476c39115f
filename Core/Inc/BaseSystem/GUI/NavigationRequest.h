// What a widget event or a dispatch pass asks of the screen manager, and the arguments a screen
// is opened with.
#pragma once

#include "BaseSystem/ScpiParser/Database.h"

#include <cstdint>
#include <string>
#include <vector>

using tScreenId = int32_t;
// Call id or result code: 32 bits on every platform, as on the target, so that a result code
// (bit 31 set) is negative.
using tCallArg = int32_t;

// Call ids and result codes: a caller opens a screen with a positive call id; the called screen
// returns call id | kResultConfirmed when confirmed and kResultCancelled when left otherwise.
inline constexpr tCallArg kResultConfirmed = static_cast<tCallArg>(0x80000000u);
inline constexpr tCallArg kResultCancelled = 0x40000000;

struct ScreenCallArgs
{
    std::string text;              // caption for the called screen
    std::vector<ParamDesc> params; // the parameters it works on
    int32_t value = 0;             // passed through unchanged
};

struct NavigationRequest
{
    enum tKind : uint8_t
    {
        None = 0,
        OpenLevel = 1,
        Return = 2,
        Home = 3,
        PreviousScreen = 4,
        NextScreen = 5,
    };

    uint8_t kind = None;
    tScreenId screen = 0; // OpenLevel: the first screen of the level
    tCallArg arg = 0;     // call id or result code for the screen that is opened
    ScreenCallArgs args;

    bool navigates() const { return kind != None; }
};
