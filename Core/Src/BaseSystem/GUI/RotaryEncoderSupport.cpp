#include "BaseSystem/GUI/RotaryEncoderSupport.h"

RotaryEncoderSupport::RotaryEncoderSupport(View* owner) : m_owner(owner) {}

void RotaryEncoderSupport::setup(const std::vector<Widget*>&) {}

void RotaryEncoderSupport::redrawControls(Touchscreen::tTapState, Widget*) {}
