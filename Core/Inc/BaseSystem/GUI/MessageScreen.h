// The message screen: a caption and a text area, left only by its navigation buttons. Callers
// open it with the caption in args.text and the string parameter to show in args.params[0].
#pragma once

#include "BaseSystem/GUI/CharacterField.h"
#include "BaseSystem/GUI/View.h"

class MessageView : public NavigationView
{
public:
    explicit MessageView(Screenset* level);

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void show() override;

    void setCaption(const std::string& text) { m_caption.setText(text, false); }
    // Long lines are broken after a space or punctuation where they would not fit.
    void setMessage(const std::string& text);
    // The alignment code of the text area (0 left, 1 right, 2 centre).
    uint8_t messageAlignment() const { return m_message.getAlignCode(); }
    void setMessageAlignment(uint8_t code) { m_message.setAlignCode(code); }

protected:
    CaptionLabel m_caption;
    MessageField m_message;
};

// text with a line feed wherever a line would run past columns characters: after the last space,
// comma, semicolon or colon that still fits, else at the column.
std::string wrapText(const std::string& text, unsigned columns);

class MessagePresenter : public PresenterOf<MessageView>
{
public:
    // A fresh call takes caption and text; a screen returning to it keeps what it shows.
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
};
