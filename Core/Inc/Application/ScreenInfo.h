// The About and USB screens: message screens with a caption and one text.
#pragma once

#include "BaseSystem/GUI/MessageScreen.h"

class ViewAbout : public MessageView
{
public:
    using MessageView::MessageView;
};

// Device name, serial number and firmware version.
class PresenterAbout : public PresenterOf<MessageView>
{
public:
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
};

class ViewUsb : public MessageView
{
public:
    using MessageView::MessageView;
};

// The USBTMC resource text with vendor id, product id and serial number.
class PresenterUsb : public PresenterOf<MessageView>
{
public:
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
};
