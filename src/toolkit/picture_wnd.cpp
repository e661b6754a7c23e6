/*
 * Paints a picture into a widget of the same size and records the point under the left mouse
 * button. Giving it a picture sizes the widget, and a scroll window around it is told so that its
 * bars can follow. Presses and drags go through Pick, which stores the point first and then sends
 * a message without coordinates, so the receiver reads the point or colour back through the
 * getters.
 */
#include "toolkit/picture_wnd.h"

#include "toolkit/modern_wnd.h"

#include <QMouseEvent>
#include <QPainter>

CPictureWnd::CPictureWnd(QWidget* pParent) : IScrollView(pParent)
{
    Setup(pParent);
}

void CPictureWnd::Setup(QWidget* pParent)
{
    if (pParent != nullptr && parentWidget() != pParent)
        setParent(pParent);
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(false);
    // Qt does not erase behind an opaque widget, so paintEvent has to cover the area itself and
    // fills it with white when there is no image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_nPickedX = -1;
}

bool CPictureWnd::CreateFromFile(const std::string& strFile, QWidget* pParent, QPoint pt)
{
    // This runs before the load, so a failed load still reparents the view and clears the pick,
    // while the old picture stays.
    Setup(pParent);
    CSharedBitmap picture;
    if (!picture.LoadFromFile(strFile))
        return false;
    return CreateWithPicture(picture, pParent, pt);
}

bool CPictureWnd::CreateWithPicture(const CSharedBitmap& picture, QWidget* pParent, QPoint pt)
{
    Setup(pParent);
    if (picture.IsEmpty())
        return false;
    m_bmpPicture = picture;
    setGeometry(pt.x(), pt.y(), picture.GetWidth(), picture.GetHeight());
    return true;
}

bool CPictureWnd::CreateEmpty(QWidget* pParent, const std::optional<QRect>& rect)
{
    Setup(pParent);
    m_bmpPicture = CSharedBitmap();
    setGeometry(rect.value_or(QRect(0, 0, 100, 100)));
    return true;
}

bool CPictureWnd::ShowPicture()
{
    if (m_bmpPicture.IsEmpty())
        resize(0, 0);
    else
        resize(m_bmpPicture.GetWidth(), m_bmpPicture.GetHeight());
    // A resize to the same size raises no resize event, so the scroll window is told directly.
    NotifyParent();
    update();
    m_nPickedX = -1;
    return !m_bmpPicture.IsEmpty();
}

bool CPictureWnd::LoadPicture(const std::string& strFile)
{
    m_bmpPicture = CSharedBitmap();
    m_bmpPicture.LoadFromFile(strFile);
    return ShowPicture();
}

bool CPictureWnd::SetPicture(const CSharedBitmap& picture)
{
    m_bmpPicture = picture;
    return ShowPicture();
}

std::optional<QPoint> CPictureWnd::GetPickedPoint() const
{
    // A negative x stands for no pick, so a drag past the left edge reads as none too.
    if (m_nPickedX < 0)
        return std::nullopt;
    return QPoint(m_nPickedX, m_nPickedY);
}

std::optional<ColorRef> CPictureWnd::GetPickedColor() const
{
    if (m_nPickedX < 0 || m_bmpPicture.IsEmpty())
        return std::nullopt;
    const ColorRef clr = m_bmpPicture.GetPixel(m_nPickedX, m_nPickedY);
    // A point dragged off the picture has no colour.
    if (clr == kNoColor)
        return std::nullopt;
    return clr;
}

QWidget* CPictureWnd::GetNotifyTarget() const
{
    // Here the direct parent is the viewport, so the dialog sits one level further up than in the
    // plain case below.
    if (CScrollWnd* pScroll = GetScrollWnd())
        return pScroll->parentWidget();
    QWidget* pParent = parentWidget();
    return pParent != nullptr ? pParent->parentWidget() : nullptr;
}

void CPictureWnd::paintEvent(QPaintEvent* /*pEvent*/)
{
    QPainter painter(this);
    if (const QImage* pImage = m_bmpPicture.GetImage())
        painter.drawImage(0, 0, *pImage);
    else
        painter.fillRect(rect(), Qt::white);
}

void CPictureWnd::Pick(QPoint pt)
{
    m_nPickedX = pt.x();
    m_nPickedY = pt.y();
    if (QWidget* pTarget = GetNotifyTarget())
        CModernWnd::SendMessageTo(pTarget, kMsgPickedPoint, 0, 0);
}

void CPictureWnd::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        Pick(pEvent->position().toPoint());
    pEvent->accept();
}

void CPictureWnd::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (pEvent->buttons() & Qt::LeftButton)
        Pick(pEvent->position().toPoint());
    pEvent->accept();
}
