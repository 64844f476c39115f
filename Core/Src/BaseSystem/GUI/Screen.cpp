#include "BaseSystem/GUI/Screen.h"

#include "BaseSystem/GUI/Presenter.h"
#include "BaseSystem/GUI/View.h"

void Screen::initialize(View* view, IPresenter* presenter)
{
    m_view = view;
    m_presenter = presenter;
    view->setPresenter(presenter);
    presenter->setView(view);
}

void Screen::setup(tCallArg arg, const ScreenCallArgs& args)
{
    if (m_presenter)
        m_presenter->setup(arg, args);
    if (m_view)
        m_view->setup(arg, args);
}

void Screen::teardown()
{
    if (m_view)
        m_view->teardown();
    if (m_presenter)
        m_presenter->teardown();
}

void Screen::show()
{
    if (m_view)
        m_view->show();
}

NavigationRequest Screen::start()
{
    if (!m_view)
        return {};
    if (m_presenter)
        m_presenter->refresh();
    return m_view->start();
}
