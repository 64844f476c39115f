// Hooks through which a view hands its controllable widgets and its tap events to rotary-encoder
// control. This board has no encoder: the hooks do nothing.
#pragma once

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/GUI/Widget.h"

#include <cstdint>
#include <vector>

class View;

class RotaryEncoderSupport
{
public:
    static constexpr tWidgetId kPlaceholderId = 17;

    explicit RotaryEncoderSupport(View* owner);
    virtual ~RotaryEncoderSupport() = default;
    RotaryEncoderSupport(const RotaryEncoderSupport&) = delete;
    RotaryEncoderSupport& operator=(const RotaryEncoderSupport&) = delete;

    // The widgets an encoder would step through.
    void setup(const std::vector<Widget*>& widgets);
    // A tap event of the owning view, for the encoder's highlight.
    void redrawControls(Touchscreen::tTapState tap, Widget* widget);

private:
    // Kept for an encoder; nothing reads them on this board.
    [[maybe_unused]] View* m_owner;
    [[maybe_unused]] int32_t m_position = 0;
    // Stands for the encoder's push button: hidden, off the screen, never registered.
    [[maybe_unused]] PushButton m_placeholder;
    [[maybe_unused]] std::vector<Widget*> m_widgets;
};
