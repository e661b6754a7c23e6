/*
 * Draws a text into a picture of its own and hands that to the base window as if it had been
 * loaded from a file. RenderText measures the text where no size is set yet, creates the picture
 * and paints it; the outline is then rebuilt from it and applied. Sizes stay fixed once measured,
 * so new text needs ResetPlacement first, which Create and SetText call.
 */
#include "toolkit/modern_static_text.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <climits>

// Where format bits conflict, the first one tested wins: centre over right, vertical centre over
// bottom, single line over word break. With no bits set the text is placed top left.
int ToQtTextFlags(std::uint32_t nFormat)
{
    int nFlags = 0;
    if (nFormat & kTextCenter)
        nFlags |= Qt::AlignHCenter;
    else if (nFormat & kTextRight)
        nFlags |= Qt::AlignRight;
    else
        nFlags |= Qt::AlignLeft;
    if (nFormat & kTextVCenter)
        nFlags |= Qt::AlignVCenter;
    else if (nFormat & kTextBottom)
        nFlags |= Qt::AlignBottom;
    else
        nFlags |= Qt::AlignTop;
    if (nFormat & kTextSingleLine)
        nFlags |= Qt::TextSingleLine;
    else if (nFormat & kTextWordBreak)
        nFlags |= Qt::TextWordWrap;
    if (nFormat & kTextExpandTabs)
        nFlags |= Qt::TextExpandTabs;
    // Unless the format forbids it, an ampersand marks a mnemonic: "&Stop" is drawn as Stop with
    // the S underlined.
    if (!(nFormat & kTextNoPrefix))
        nFlags |= Qt::TextShowMnemonic;
    return nFlags;
}

QSize MeasureText(int nWidth, const QPaintDevice* pSurface, const QString& strText,
                  const QFont* pFont, std::uint32_t nFormat)
{
    const QFont font = pFont != nullptr ? *pFont : QGuiApplication::font();
    // QFontMetrics wants a non-const device only for its resolution.
    const QFontMetrics metrics(font, const_cast<QPaintDevice*>(pSurface));
    const int nFlags = ToQtTextFlags(nFormat);
    // Without a given width, the first line sets it. For "Alarm\nat noon" that is the width of
    // "Alarm"; with word break the rest is wrapped to it, and otherwise a longer line widens the
    // result.
    if (nWidth <= 0)
    {
        qsizetype nBreak = strText.indexOf(QLatin1Char('\n'));
        if (nBreak < 0)
            nBreak = strText.indexOf(QLatin1Char('\r'));
        // A text that begins with a line break has no first line to go by, so all of it is
        // measured as a single line.
        const QString strFirst = nBreak > 0 ? strText.left(nBreak) : strText;
        nWidth = metrics
                     .size((nFlags & ~static_cast<int>(Qt::TextWordWrap)) |
                               static_cast<int>(Qt::TextSingleLine),
                           strFirst)
                     .width();
    }
    // The rectangle is tall enough for the text to grow downwards freely. Vertical alignment is
    // taken out because it would place the text relative to that huge height.
    const QRect rc = metrics.boundingRect(
        QRect(0, 0, std::max(1, nWidth), INT_MAX / 4),
        nFlags & ~static_cast<int>(Qt::AlignVCenter | Qt::AlignBottom), strText);
    return rc.size();
}

CModernStaticText::CModernStaticText()
{
    m_nTopMargin = m_nBottomMargin = m_nLeftMargin = m_nRightMargin = 1;
}

bool CModernStaticText::Create(const QString& strText, int x, int y, QWidget* pParent, int nID,
                               std::uint32_t nStyle, std::uint32_t nExStyle)
{
    ResetPlacement();
    // Stored before the window is created, because RenderPicture ignores its file name and draws
    // m_strText.
    m_strText = strText;
    return CreateFromFile(x, y, std::string(), pParent, nID, nStyle, nExStyle);
}

int CModernStaticText::HitTest(QPoint pt)
{
    // The whole rectangle takes the mouse, so a click between the letters counts even where the
    // outline has gaps.
    return rect().contains(pt) ? kHitFull : kHitNone;
}

bool CModernStaticText::ResetPlacement()
{
    CModernWnd::ResetPlacement();
    // Here and in the two sizes below, -1 means not measured yet; RenderText fills in only what is
    // still -1.
    m_rcText = QRect(-1, -1, 0, 0);
    m_nPictureWidth = -1;
    m_nPictureHeight = -1;
    return true;
}

bool CModernStaticText::RenderPicture(const std::string& /*strFile*/)
{
    return RenderText(nullptr);
}

bool CModernStaticText::RenderText(const QString* pText)
{
    if (pText != nullptr)
        m_strText = *pText;
    const QFont font = m_font.value_or(QGuiApplication::font());
    const QSize size = MeasureText(0, nullptr, m_strText, &font, m_nTextFormat);
    // A size kept from an earlier text is used again, so a longer text passed straight to
    // RenderText is laid out in the old rectangle.
    if (m_rcText.left() == -1)
        m_rcText = QRect(0, 0, size.width(), size.height());
    if (m_nPictureWidth == -1)
        m_nPictureWidth = size.width();
    if (m_nPictureHeight == -1)
        m_nPictureHeight = size.height();
    // An empty text measures 0 wide; its picture is still at least 1 x 1.
    const int nWidth = m_nPictureWidth == 0 ? 1 : m_nPictureWidth;
    const int nHeight = m_nPictureHeight == 0 ? 1 : m_nPictureHeight;
    if (!m_bmpPicture.CreateCompatible(nullptr, nWidth, nHeight))
        return false;
    QPainter painter(m_bmpPicture.GetImage());
    painter.fillRect(0, 0, nWidth, nHeight, ColorRefToQColor(m_clrBack));
    painter.setFont(font);
    painter.setPen(ColorRefToQColor(m_clrText));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(m_rcText, ToQtTextFlags(m_nTextFormat), m_strText);
    // Painting has to be finished before the picture is read or shared.
    painter.end();
    return !m_bmpPicture.IsEmpty();
}

bool CModernStaticText::SetText(const QString& strText)
{
    // Forgets the old text's size, so that the picture is measured anew for this one.
    ResetPlacement();
    m_strText = strText;
    if (!RenderPicture(std::string()))
        return false;
    // The outline comes from the new picture, so it is built after rendering and applied before
    // the repaint.
    BuildShape(true);
    if (!ApplyRegion())
        return false;
    repaint();
    return true;
}

ColorRef CModernStaticText::SetBackgroundColor(ColorRef clr)
{
    const ColorRef clrOld = m_clrBack;
    m_clrBack = clr;
    // The placement is not reset: a colour does not alter the text's size, and the picture is
    // redrawn at the size it has.
    RenderPicture(std::string());
    BuildShape(true);
    ApplyRegion();
    return clrOld;
}

std::intptr_t CModernStaticText::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                            std::intptr_t lParam)
{
    if (nMsg == kMsgSetText)
    {
        // lParam carries the address of a zero-terminated UTF-8 string; null sets an empty text.
        // The result is 1 whether or not the text could be rendered.
        const auto* pText = reinterpret_cast<const char*>(lParam);
        SetText(pText != nullptr ? QString::fromUtf8(pText) : QString());
        return 1;
    }
    return CModernWnd::WindowProc(nMsg, wParam, lParam);
}

void CModernStaticText::OnLButtonUp(std::uintptr_t nFlags, QPoint pt)
{
    // A release counts as the click. A disabled text does not notify its parent, but the base
    // class still gets the release.
    if (isEnabled())
        NotifyParent(0);
    CModernWnd::OnLButtonUp(nFlags, pt);
}
