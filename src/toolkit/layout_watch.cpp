/*
 * Keeps one number that grows with each event that can change where widgets' pixels go. The first
 * call of GetLayoutGeneration puts a filter on the application object, which raises the number
 * from then on, while NoteLayoutChange raises it by hand. The size of a step means nothing, so a
 * kept value is only good for comparing with a newer one.
 */
#include "toolkit/layout_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace
{

std::uint64_t g_nGeneration = 1;

// Sees every event of the program before its receiver does.
class CLayoutWatch : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        switch (pEvent->type())
        {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::Expose:
        case QEvent::WindowStateChange:
        case QEvent::ScreenChangeInternal:
        case QEvent::PlatformSurface:
        case QEvent::WinIdChange:
        case QEvent::LayoutDirectionChange:
            ++g_nGeneration;
            break;
        default:
            break;
        }
        // The base class answers false, so the event still reaches its receiver.
        return QObject::eventFilter(pWatched, pEvent);
    }
};

} // namespace

std::uint64_t GetLayoutGeneration()
{
    // The watch is a child of the application object and dies with it; the pointer then reads null
    // and the next call installs a new watch.
    static QPointer<CLayoutWatch> s_pWatch;
    if (s_pWatch.isNull())
    {
        QCoreApplication* pApp = QCoreApplication::instance();
        if (pApp == nullptr)
            return ++g_nGeneration; // nothing watched: never the same twice
        // Everything before the watch began counts as a change.
        ++g_nGeneration;
        s_pWatch = new CLayoutWatch(pApp);
        pApp->installEventFilter(s_pWatch);
    }
    return g_nGeneration;
}

void NoteLayoutChange()
{
    ++g_nGeneration;
}
