#include "BaseSystem/GUI/MessageScreen.h"

#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "Fonts.h"

MessageView::MessageView(Screenset* level)
    : NavigationView(level), m_caption({0, 0, 285, 33}, 3, 0x0257, 0x0000, &Font_NotoMono16x25, "Message"),
      m_message({0, 40, 320, 196}, 3, 0x1082, 0xFFFF, &Font_11x18, "")
{
    m_caption.setAlignCode(2);
    m_message.setTextInset(4);
}

void MessageView::setup(tCallArg arg, const ScreenCallArgs& args)
{
    NavigationView::setup(arg, args);
    registerWidget(&m_closeButton);
}

void MessageView::show()
{
    NavigationView::show();
    m_caption.draw();
    m_message.draw();
    ErrorButton::Draw(this);
}

void MessagePresenter::setup(tCallArg arg, const ScreenCallArgs& args)
{
    if (!CallArg::isFreshCall(arg))
        return;
    view()->setCaption(args.text);
    const Parameter* p =
        args.params.empty() ? nullptr : getDatabase()->lookup(static_cast<uint32_t>(args.params[0].id));
    view()->setMessage(p && p->getType() == ParaType::String ? DbUtil::getStringParameter(args.params[0])
                                                             : "");
}
