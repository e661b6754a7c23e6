/*
 * Shows a reminder's text in a frameless tool window and passes mouse input on to the remind
 * window that owns it. The constructor lays out the edit and the label in dialog units, converted
 * to pixels with the same font the window itself uses. Until an owner is set, moves, presses and
 * double clicks get only the default QWidget handling.
 */
#include "remind/message_dlg.h"

#include "remind/clock_animation_window.h"
#include "toolkit/read_only_edit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace
{

QFont DialogFont()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

QRect DialogRect(int x, int y, int cx, int cy)
{
    const QSize pos = CMessageDlg::DialogUnitsToPixels(x, y);
    const QSize size = CMessageDlg::DialogUnitsToPixels(cx, cy);
    return QRect(QPoint(pos.width(), pos.height()), size);
}

} // namespace

QSize CMessageDlg::DialogUnitsToPixels(int x, int y)
{
    // A dialog unit is a quarter of the font's average character width across and an eighth
    // of its height down.
    const QFontMetrics metrics(DialogFont());
    const QString strAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The width of 52 letters divided by 26 is twice the average, so adding 1 and halving rounds
    // to the nearest pixel. If the letters take 312 pixels, 312 / 26 = 12 and (12 + 1) / 2 = 6,
    // and 216 units across become 216 * 6 / 4 = 324.
    const int nBaseX = (metrics.horizontalAdvance(strAlphabet) / 26 + 1) / 2;
    const int nBaseY = metrics.height();
    return QSize(x * nBaseX / 4, y * nBaseY / 8);
}

CMessageDlg::CMessageDlg()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, Qt sends move events only while a button is held, and plain hovering would
    // not reach the owner.
    setMouseTracking(true);
    setFont(DialogFont());
    setAutoFillBackground(true);
    resize(DialogUnitsToPixels(216, 103));

    m_pEdit = new CReadOnlyEdit(this);
    m_pEdit->setObjectName(QStringLiteral("edit1058"));
    m_pEdit->setGeometry(DialogRect(8, 20, 197, 74));
    m_pStatic = new QLabel(this);
    m_pStatic->setObjectName(QStringLiteral("static1127"));
    m_pStatic->setGeometry(DialogRect(13, 4, 183, 8));
}

void CMessageDlg::SetMessageText(const QString& strText)
{
    m_pEdit->setPlainText(strText);
}

QString CMessageDlg::GetMessageText() const
{
    return m_pEdit->toPlainText();
}

void CMessageDlg::paintEvent(QPaintEvent* pEvent)
{
    QWidget::paintEvent(pEvent);
    // The thin border of a pop-up.
    QPainter painter(this);
    painter.setPen(Qt::black);
    // A one-pixel outline extends one pixel past the rectangle's width and height; without the
    // shrink the right and bottom edges would be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CMessageDlg::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (m_pOwner != nullptr)
        m_pOwner->OnOwnMouseMove();
    QWidget::mouseMoveEvent(pEvent);
}

void CMessageDlg::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton && m_pOwner != nullptr)
    {
        m_pOwner->Hide();
        return;
    }
    QWidget::mouseDoubleClickEvent(pEvent);
}

void CMessageDlg::mousePressEvent(QMouseEvent* pEvent)
{
    CClockAnimationWindow* pOwner = m_pOwner;
    if (pOwner != nullptr && pEvent->button() == Qt::RightButton)
    {
        pOwner->ShowContextMenu(this, pEvent->position().toPoint());
        return;
    }
    if (pOwner != nullptr && pEvent->button() == Qt::LeftButton && pOwner->IsPaused() &&
        !pOwner->GetEditMode() && pOwner->IsWindow())
    {
        // Pressing on the message drags the remind window.
        const QPoint pt = pOwner->mapFromGlobal(pEvent->globalPosition().toPoint());
        pOwner->SendMessage(kMsgLButtonDown, kMouseLButton, MakePointParam(pt));
        return;
    }
    QWidget::mousePressEvent(pEvent);
}
