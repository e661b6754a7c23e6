#pragma once

#include "toolkit/modern_wnd.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <optional>

class QPaintDevice;

// Text-drawing flags of skinned texts.
enum TextFormat : std::uint32_t
{
    kTextLeft = 0x0000,
    kTextCenter = 0x0001,
    kTextRight = 0x0002,
    kTextVCenter = 0x0004,
    kTextBottom = 0x0008,
    kTextWordBreak = 0x0010,
    kTextSingleLine = 0x0020,
    kTextExpandTabs = 0x0040,
    kTextNoPrefix = 0x0800, // "&" is drawn as it stands instead of underlining the next letter
};
inline constexpr std::uint32_t kDefaultTextFormat = kTextWordBreak | kTextVCenter; // 20

// The Qt alignment and text flags for a text format.
int ToQtTextFlags(std::uint32_t nFormat);

// The size the text needs when drawn with the format. nWidth above 0 is the width to lay it out
// at; otherwise the width of its first line is used. Without a surface, the screen's; without
// a font, the application's.
QSize MeasureText(int nWidth, const QPaintDevice* pSurface, const QString& strText,
                  const QFont* pFont, std::uint32_t nFormat);

// A text drawn into the window's picture, and so shaped like any skinned window.
class CModernStaticText : public CModernWnd
{
public:
    CModernStaticText();

    // ResetPlacement, the text, then CreateFromFile without a file (RenderPicture draws it).
    bool Create(const QString& strText, int x, int y, QWidget* pParent, int nID,
                std::uint32_t nStyle, std::uint32_t nExStyle = 0);

    int HitTest(QPoint pt) override;
    bool ResetPlacement() override;
    bool RenderPicture(const std::string& strFile) override;

    bool SetText(const QString& strText);
    const QString& GetText() const { return m_strText; }
    // The previous colour.
    ColorRef SetBackgroundColor(ColorRef clr);
    ColorRef GetBackgroundColor() const { return m_clrBack; }
    void SetTextColor(ColorRef clr) { m_clrText = clr; }
    ColorRef GetTextColor() const { return m_clrText; }
    void SetTextFormat(std::uint32_t nFormat) { m_nTextFormat = nFormat; }
    std::uint32_t GetTextFormat() const { return m_nTextFormat; }
    void SetTextFont(const std::optional<QFont>& font) { m_font = font; }
    // A left of -1: the measured size.
    void SetTextRect(const QRect& rc) { m_rcText = rc; }
    void SetPictureSize(int nWidth, int nHeight)
    {
        m_nPictureWidth = nWidth;
        m_nPictureHeight = nHeight;
    }

protected:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override;
    void OnLButtonUp(std::uintptr_t nFlags, QPoint pt) override;
    bool RenderText(const QString* pText);

    std::uint32_t m_nTextFormat = kDefaultTextFormat;
    // In picture coordinates; a left of -1: the measured size.
    QRect m_rcText{-1, -1, 0, 0};
    std::optional<QFont> m_font;
    QString m_strText;
    ColorRef m_clrText = 0x000000;
    ColorRef m_clrBack = 0xFFFFFF;
    int m_nPictureWidth = -1;
    int m_nPictureHeight = -1;
};
