// The logic half of a screen: it talks to the parameter database and tells its view what to show.
#pragma once

#include "BaseSystem/GUI/Screen.h"
#include "BaseSystem/GUI/Widget.h"

class View;

class IPresenter : public IWidgetCallback
{
public:
    virtual void viewOk() = 0;
    virtual void viewCancel() = 0;
    virtual bool viewValidate() = 0;
    virtual bool viewEdit(void* data) = 0;
    virtual void setup(tCallArg arg, const ScreenCallArgs& args) = 0;
    virtual void teardown() = 0;
    virtual void setView(View* view) = 0;
    // Once per GUI pass before the touch dispatch, also while a finger is down: what changed
    // since the last pass reaches the view here.
    virtual void refresh() = 0;
};

class Presenter : public IPresenter
{
public:
    NavigationRequest handleWidgetEvent(unsigned long, unsigned long, Touchscreen::tTapState,
                                        Widget*) override
    {
        return {};
    }
    void viewOk() override {}
    void viewCancel() override {}
    bool viewValidate() override { return true; }
    bool viewEdit(void*) override { return true; }
    void setup(tCallArg, const ScreenCallArgs&) override {}
    void teardown() override {}
    void setView(View* view) override { m_view = view; }
    void refresh() override {}

protected:
    View* m_view = nullptr;
};

// A presenter that knows the class of its view.
template <class V> class PresenterOf : public Presenter
{
protected:
    V* view() const { return static_cast<V*>(m_view); }
};
