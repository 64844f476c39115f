#include "BaseSystem/GUI/ScreenMgr.h"

#include "BaseSystem/Trace.h"

#include <algorithm>

void ScreenMgr::addScreen(Screen* screen)
{
    Screenset* level = screen->level();
    const bool known = std::any_of(m_levels.begin(), m_levels.end(),
                                   [level](const auto& entry) { return entry.second == level; });
    level->screens.push_back(screen->id());
    m_screens[screen->id()] = screen;
    if (!known)
        m_levels[level->current()] = level;
}

Screen* ScreenMgr::find(tScreenId id) const
{
    auto it = m_screens.find(id);
    return it == m_screens.end() ? nullptr : it->second;
}

Screenset* ScreenMgr::findLevel(tScreenId firstScreen) const
{
    auto it = m_levels.find(firstScreen);
    return it == m_levels.end() ? nullptr : it->second;
}

Screen* ScreenMgr::shownScreen() const
{
    return m_stack.empty() ? nullptr : find(m_stack.back()->current());
}

tScreenId ScreenMgr::shownScreenId() const
{
    Screen* s = shownScreen();
    return s ? s->id() : 0;
}

void ScreenMgr::open(tScreenId id, tCallArg arg, const ScreenCallArgs& args)
{
    Screen* screen = find(id);
    if (!screen)
    {
        TraceTrace(3, "No screen %ld", static_cast<long>(id));
        return;
    }
    screen->create();
    screen->setup(arg, args);
    screen->show();
}

void ScreenMgr::open(Screenset* level, tCallArg arg, const ScreenCallArgs& args)
{
    m_stack.push_back(level);
    open(level->current(), arg, args);
}

void ScreenMgr::popLevel()
{
    if (Screen* s = shownScreen())
        s->destroy();
    m_stack.pop_back();
}

void ScreenMgr::start()
{
    Screen* shown = shownScreen();
    if (!shown)
        return;
    navigate(shown->start());
}

void ScreenMgr::navigate(const NavigationRequest& r)
{
    Screen* shown = shownScreen();
    if (!shown)
        return;
    Screenset* top = m_stack.back();
    switch (r.kind)
    {
    case NavigationRequest::OpenLevel:
    {
        Screenset* level = findLevel(r.screen);
        if (!level)
        {
            // No such screen: the call comes back at once, cancelled.
            TraceTrace(3, "No level of screen %ld", static_cast<long>(r.screen));
            shown->teardown();
            shown->setup(kResultCancelled, {});
            shown->show();
            return;
        }
        shown->teardown();
        // A level already open is not stacked twice (the error list opened from the error list,
        // the screensaver over the screensaver): the levels above it are left and it starts again.
        if (std::find(m_stack.begin(), m_stack.end(), level) != m_stack.end())
        {
            while (m_stack.back() != level)
                popLevel();
        }
        else
            m_stack.push_back(level);
        level->position = 0;
        open(level->current(), r.arg, r.args);
        break;
    }
    case NavigationRequest::Return:
        shown->teardown();
        if (m_stack.size() >= 2)
            popLevel();
        else
        {
            shown->destroy();
            top->position = 0;
        }
        open(m_stack.back()->current(), r.arg, r.args);
        break;
    case NavigationRequest::Home:
        shown->teardown();
        while (m_stack.size() > 1)
            popLevel();
        m_stack.back()->position = 0;
        open(m_stack.back()->current(), r.arg, r.args);
        break;
    case NavigationRequest::PreviousScreen:
        shown->teardown();
        if (top->position >= 1)
            --top->position;
        open(top->current(), r.arg, r.args);
        break;
    case NavigationRequest::NextScreen:
        shown->teardown();
        if (!top->isLast())
            ++top->position;
        open(top->current(), r.arg, r.args);
        break;
    default:
        break;
    }
}
