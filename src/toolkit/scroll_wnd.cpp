/*
 * Scrolls one content widget by moving it inside a viewport. The scroll window keeps its own
 * positions and maxima and uses the Qt bars only for display and input. Bar actions and wheel
 * turns become requests to OnScroll, which clamps the position, moves the content and then updates
 * the bar. Size changes of the content or the viewport go the other way, into UpdateScrollBars,
 * which recomputes ranges and pulls the content back if it is scrolled too far.
 */
#include "toolkit/scroll_wnd.h"

#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

IScrollView::IScrollView(QWidget* pParent) : QWidget(pParent) {}

CScrollWnd* IScrollView::GetScrollWnd() const
{
    // The content lives in the scroll window's viewport.
    QWidget* pParent = parentWidget();
    if (pParent == nullptr)
        return nullptr;
    auto* pScroll = dynamic_cast<CScrollWnd*>(pParent->parentWidget());
    // A child of the viewport that is not the current content must not change the bars.
    if (pScroll != nullptr && pScroll->GetContent() == this)
        return pScroll;
    return nullptr;
}

void IScrollView::NotifyParent()
{
    if (CScrollWnd* pScroll = GetScrollWnd())
    {
        // GetSize is virtual, so a view may report another extent than its widget size. The update
        // only moves the view and never resizes it, so a call from resizeEvent does not loop.
        const QSize client = pScroll->GetClientSize();
        pScroll->UpdateScrollBars(GetSize(), client.width(), client.height());
    }
}

void IScrollView::ScrollTo(int x, int y)
{
    if (x >= 0)
        m_nScrollX = x;
    if (y >= 0)
        m_nScrollY = y;
    // Scrolling right or down shifts the widget left or up: position 30 puts its edge at -30.
    move(-m_nScrollX, -m_nScrollY);
    update();
}

void IScrollView::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    NotifyParent();
}

CScrollWnd::CScrollWnd(QWidget* pParent, const std::optional<QRect>& rect)
    : QAbstractScrollArea(pParent)
{
    setGeometry(rect.value_or(QRect(0, 0, 300, 300)));
    setMouseTracking(true);
    viewport()->setCursor(Qt::ArrowCursor);
    // The viewport fills itself with the palette's Window colour, so a new background needs only a
    // palette change.
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(palette);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int nAction) { OnAction(Qt::Horizontal, nAction); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int nAction) { OnAction(Qt::Vertical, nAction); });
}

QWidget* CScrollWnd::SetContent(QWidget* pContent)
{
    QWidget* pPrevious = m_pContent;
    if (pPrevious != nullptr)
    {
        pPrevious->hide();
        // Without a Qt parent the old content is no longer deleted with this window; the caller
        // has to take care of the returned widget.
        pPrevious->setParent(nullptr);
    }
    // Set before the widget is shown, because a view's resize event finds its scroll window
    // through GetScrollWnd, which compares against this member.
    m_pContent = pContent;
    if (pContent != nullptr)
    {
        pContent->setParent(viewport(), Qt::Widget);
        pContent->setProperty("brevioControlId", kContentID);
        pContent->show();
        UpdateScrollBars(pContent->size());
    }
    else
    {
        UpdateScrollBars(QSize(0, 0));
    }
    // The update above can show or hide a bar and so change the viewport, hence a second pass with
    // freshly measured extents.
    UpdateScrollBars(std::nullopt, GetClientSize().width(), GetClientSize().height());
    return pPrevious;
}

namespace
{

// The bar's maximum is its largest extent; the largest position leaves one page showing.
int ClampPos(int nPos, int nMax, int nClient)
{
    // Content 500 wide gives nMax 499; with a client width of 200 the limit is 300, so position
    // 350 becomes 300. Content 100 wide gives a limit of -100, and the position becomes 0.
    const int nLimit = nMax - nClient + 1;
    return nLimit < 1 ? 0 : std::min(nPos, nLimit);
}

} // namespace

void CScrollWnd::UpdateScrollBars(std::optional<QSize> contentSize, int nClientWidth,
                                  int nClientHeight)
{
    if (contentSize)
    {
        // Kept as the index of the last pixel; an empty size gives -1, which the maxima below
        // raise to 0.
        m_nContentWidthM1 = contentSize->width() - 1;
        m_nContentHeightM1 = contentSize->height() - 1;
    }
    if (nClientWidth < 0)
        nClientWidth = GetClientSize().width();
    if (nClientHeight < 0)
        nClientHeight = GetClientSize().height();
    m_nHorzMax = std::max(0, m_nContentWidthM1);
    m_nVertMax = std::max(0, m_nContentHeightM1);
    m_nHorzPos = ClampPos(m_nHorzPos, m_nHorzMax, nClientWidth);
    m_nVertPos = ClampPos(m_nVertPos, m_nVertMax, nClientHeight);

    // A new range can show or hide a bar and thereby resize the viewport. The flag stops
    // viewportEvent from entering this method again halfway through.
    m_bSettingBars = true;
    QScrollBar* pHorz = horizontalScrollBar();
    // Qt's maximum is the largest position, not the last pixel, so the page is subtracted here.
    // The result matches the limit in ClampPos, and setValue does not cut the position.
    pHorz->setRange(0, std::max(0, m_nHorzMax - nClientWidth + 1));
    pHorz->setPageStep(std::max(1, nClientWidth));
    pHorz->setValue(m_nHorzPos);
    QScrollBar* pVert = verticalScrollBar();
    pVert->setRange(0, std::max(0, m_nVertMax - nClientHeight + 1));
    pVert->setPageStep(std::max(1, nClientHeight));
    pVert->setValue(m_nVertPos);
    m_bSettingBars = false;
    ScrollTo(m_nHorzPos, m_nVertPos);
}

bool CScrollWnd::ScrollTo(int x, int y)
{
    if (m_pContent == nullptr)
        return false;
    // Content need not be an IScrollView; a plain widget is moved directly and keeps no scroll
    // position of its own.
    if (auto* pView = dynamic_cast<IScrollView*>(m_pContent))
        pView->ScrollTo(x, y);
    else
        m_pContent->move(x < 0 ? m_pContent->x() : -x, y < 0 ? m_pContent->y() : -y);
    viewport()->update();
    return true;
}

void CScrollWnd::SetBackgroundColor(ColorRef clr)
{
    m_clrBackground = clr;
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, ColorRefToQColor(clr));
    viewport()->setPalette(palette);
    viewport()->update();
}

void CScrollWnd::OnScroll(Qt::Orientation orientation, ScrollRequest request, int nPos)
{
    const bool bHorz = orientation == Qt::Horizontal;
    const int nOld = bHorz ? m_nHorzPos : m_nVertPos;
    const int nMax = bHorz ? m_nHorzMax : m_nVertMax;
    const int nPage = bHorz ? GetClientSize().width() : GetClientSize().height();
    int nNew = nOld;
    switch (request)
    {
    case kLineUp:
        nNew -= kLineStep;
        break;
    case kLineDown:
        nNew += kLineStep;
        break;
    case kPageUp:
        nNew -= kPageStep;
        break;
    case kPageDown:
        nNew += kPageStep;
        break;
    case kThumbPosition:
    case kThumbTrack:
        nNew = nPos;
        break;
    default:
        break;
    }
    // With a largest position of 300, a line down from 298 asks for 303 and ends at 300. Content
    // smaller than the page stays at 0.
    nNew = std::clamp(nNew, 0, std::max(0, nMax - nPage + 1));
    const bool bScrolled = bHorz ? ScrollTo(nNew, -1) : ScrollTo(-1, nNew);
    // The position is stored only after content has really moved, so requests without content
    // change nothing.
    if (bScrolled && nNew != nOld)
    {
        (bHorz ? m_nHorzPos : m_nVertPos) = nNew;
        ShowBar(orientation);
    }
}

void CScrollWnd::ShowBar(Qt::Orientation orientation)
{
    m_bSettingBars = true;
    if (orientation == Qt::Horizontal)
        horizontalScrollBar()->setValue(m_nHorzPos);
    else
        verticalScrollBar()->setValue(m_nVertPos);
    m_bSettingBars = false;
}

void CScrollWnd::OnAction(Qt::Orientation orientation, int nAction)
{
    QScrollBar* pBar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    ScrollRequest request = kOther;
    switch (nAction)
    {
    case QAbstractSlider::SliderSingleStepSub:
        request = kLineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        request = kLineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        request = kPageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        request = kPageDown;
        break;
    case QAbstractSlider::SliderMove:
        request = kThumbTrack;
        break;
    // Other actions, such as a jump to either end, stay kOther and leave the position as it is.
    default:
        break;
    }
    // Qt emits actionTriggered after moving the slider but before changing the value, so
    // sliderPosition holds the target of a thumb drag.
    OnScroll(orientation, request, pBar->sliderPosition());
    // The bar has moved its slider by its own steps already; ours count.
    pBar->setSliderPosition(orientation == Qt::Horizontal ? m_nHorzPos : m_nVertPos);
}

void CScrollWnd::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    // Positions are ours: OnScroll moves the content.
}

void CScrollWnd::wheelEvent(QWheelEvent* pEvent)
{
    const int nDelta = pEvent->angleDelta().y();
    if (nDelta == 0)
    {
        pEvent->ignore();
        return;
    }
    // The size of the turn does not matter: one event moves one line step, 5 pixels.
    OnScroll(Qt::Vertical, nDelta < 0 ? kLineDown : kLineUp);
    pEvent->accept();
}

bool CScrollWnd::viewportEvent(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Resize)
    {
        const bool bResult = QAbstractScrollArea::viewportEvent(pEvent);
        const QSize client = static_cast<QResizeEvent*>(pEvent)->size();
        // Only the extents are passed, so the stored content size stays in force.
        if (!m_bSettingBars)
            UpdateScrollBars(std::nullopt, client.width(), client.height());
        return bResult;
    }
    return QAbstractScrollArea::viewportEvent(pEvent);
}
