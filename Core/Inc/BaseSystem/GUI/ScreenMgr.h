// The screen manager: a stack of open levels, exactly one screen shown (the current screen of the
// top level), and once per main-loop pass the dispatch of that screen and the navigation it asks
// for.
#pragma once

#include "BaseSystem/GUI/Screen.h"

#include <map>
#include <vector>

class ScreenMgr
{
public:
    ScreenMgr() = default;
    ScreenMgr(const ScreenMgr&) = delete;
    ScreenMgr& operator=(const ScreenMgr&) = delete;

    // Appends the screen to its level; a level is known by the first screen added to it.
    void addScreen(Screen* screen);
    // Creates, sets up and shows the screen.
    void open(tScreenId id, tCallArg arg, const ScreenCallArgs& args);
    // Pushes the level and opens its current screen.
    void open(Screenset* level, tCallArg arg, const ScreenCallArgs& args);
    // One GUI pass: the shown screen's dispatch, then at most one navigation.
    void start();
    // Carries out one navigation request of the shown screen.
    void navigate(const NavigationRequest& r);

    // What is shown: the current screen of the top level (none before the first open).
    Screen* shownScreen() const;
    tScreenId shownScreenId() const;
    size_t depth() const { return m_stack.size(); }

private:
    Screen* find(tScreenId id) const;
    Screenset* findLevel(tScreenId firstScreen) const;
    // Leaves the top level: its shown screen is destroyed.
    void popLevel();

    std::map<tScreenId, Screen*> m_screens;
    std::map<tScreenId, Screenset*> m_levels;
    std::vector<Screenset*> m_stack;
};
