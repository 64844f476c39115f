#include "BaseSystem/GUI/RotaryEncoderSupport.h"

RotaryEncoderSupport::RotaryEncoderSupport(View* owner)
    : m_owner(owner), m_placeholder(kPlaceholderId, {320, 0, 1, 1}, "", nullptr)
{
    m_placeholder.setHidden(true);
}

void RotaryEncoderSupport::setup(const std::vector<Widget*>&) {}

void RotaryEncoderSupport::redrawControls(Touchscreen::tTapState, Widget*) {}
