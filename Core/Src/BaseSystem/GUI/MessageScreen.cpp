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

namespace
{
// Where a line of more than columns characters is broken: after the last space, comma or
// semicolon that fits, else after the last single colon (never inside "::"), else at the column.
size_t breakPoint(const std::string& line, unsigned columns)
{
    for (size_t k = columns; k > 0; --k)
        if (line[k - 1] == ' ' || line[k - 1] == ',' || line[k - 1] == ';')
            return k;
    for (size_t k = columns; k > 0; --k)
        if (line[k - 1] == ':' && line[k] != ':')
            return k;
    return columns;
}
} // namespace

std::string wrapText(const std::string& text, unsigned columns)
{
    if (columns == 0)
        return text;
    std::string out;
    std::string line;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        const bool end = i == text.size();
        if (end || text[i] == '\n')
        {
            out += line;
            if (!end)
                out += '\n';
            line.clear();
            continue;
        }
        line += text[i];
        if (line.size() <= columns)
            continue;
        const size_t cut = breakPoint(line, columns);
        out += line.substr(0, line[cut - 1] == ' ' ? cut - 1 : cut);
        out += '\n';
        line.erase(0, cut);
    }
    return out;
}

void MessageView::setMessage(const std::string& text)
{
    m_message.setText(wrapText(text, m_message.getMaxNumChars()), false);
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
