// Screens and levels. A screen pairs a view with a presenter and belongs to a level, an ordered
// group of screens the user pages through. Screens call each other like subroutines: a caller
// opens a screen with a positive call id (by convention the id of the parameter the call is
// about); the called screen returns with call id | kResultConfirmed when the user confirmed and
// with kResultCancelled otherwise; paging passes 0.
#pragma once

#include "BaseSystem/GUI/NavigationRequest.h"

#include <cstdint>
#include <vector>

class View;
class IPresenter;

namespace CallArg
{
constexpr tCallArg confirmed(tCallArg callId)
{
    return static_cast<tCallArg>(static_cast<uint32_t>(callId) | static_cast<uint32_t>(kResultConfirmed));
}
// A caller's call: neither a result code coming back nor paging.
constexpr bool isFreshCall(tCallArg arg)
{
    return arg > 0 && (arg & kResultCancelled) == 0;
}
constexpr bool isCancelled(tCallArg arg)
{
    return arg == kResultCancelled;
}
} // namespace CallArg

// A level: its screens in paging order and the one shown.
struct Screenset
{
    uint32_t position = 0;
    std::vector<tScreenId> screens;

    // The screen at the position (0 for an empty level).
    tScreenId current() const { return position < screens.size() ? screens[position] : 0; }
    bool isLast() const { return screens.empty() || position + 1 >= screens.size(); }
};

class Screen
{
public:
    Screen(Screenset* level, tScreenId id) : m_level(level), m_id(id) {}
    virtual ~Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Presenter first, then view.
    virtual void setup(tCallArg arg, const ScreenCallArgs& args);
    // View first, then presenter.
    virtual void teardown();
    virtual void show();
    virtual void create() {}
    virtual void destroy() {}

    void initialize(View* view, IPresenter* presenter);
    // One dispatch pass of the view (nothing while the screen is not created).
    NavigationRequest start();

    Screenset* level() const { return m_level; }
    tScreenId id() const { return m_id; }
    View* view() const { return m_view; }
    IPresenter* presenter() const { return m_presenter; }

protected:
    Screenset* m_level;
    tScreenId m_id;
    View* m_view = nullptr;
    IPresenter* m_presenter = nullptr;
};

// A screen whose view and presenter exist while its level is open.
template <class P, class V> class AppScreen : public Screen
{
public:
    using Screen::Screen;
    ~AppScreen() override { destroy(); }

    void create() override
    {
        if (m_ownView)
            return;
        m_ownView = new V(m_level);
        m_ownPresenter = new P();
        initialize(m_ownView, m_ownPresenter);
    }
    void destroy() override
    {
        delete m_ownPresenter;
        delete m_ownView;
        m_ownPresenter = nullptr;
        m_ownView = nullptr;
        m_view = nullptr;
        m_presenter = nullptr;
    }

private:
    V* m_ownView = nullptr;
    P* m_ownPresenter = nullptr;
};
