#pragma once

#include <QEvent>
#include <QPoint>
#include <cstdint>

class QWidget;

// The program's own message numbers. Skinned windows turn Qt's events into these, so that hooks
// and handlers see one stream of numbered messages with two parameters each, and the private
// messages (tray callback, clock restart, picked point, moving query) travel the same way.
enum WndMessage : std::uint32_t
{
    kMsgCreate = 0x0001,
    kMsgDestroy = 0x0002,
    kMsgMove = 0x0003,    // lParam: the new position (parent coordinates)
    kMsgSize = 0x0005,    // lParam: the new size as a point (width, height)
    kMsgEnable = 0x000A,  // wParam: 1 enabled, 0 disabled
    kMsgSetText = 0x000C, // lParam: const char* (UTF-8)
    kMsgPaint = 0x000F,
    kMsgClose = 0x0010,
    kMsgEraseBackground = 0x0014,
    kMsgShowWindow = 0x0018,        // wParam: 1 shown, 0 hidden
    kMsgWindowPosChanging = 0x0046, // lParam: CWindowPos*, may be changed
    kMsgWindowPosChanged = 0x0047,  // lParam: const CWindowPos*
    kMsgNcHitTest = 0x0084,
    kMsgCommand = 0x0111,   // wParam: id | code << 16, lParam: the sending QWidget*
    kMsgTimer = 0x0113,     // wParam: the timer id
    kMsgMouseMove = 0x0200, // wParam: mouse flags, lParam: the point (client coordinates)
    kMsgLButtonDown = 0x0201,
    kMsgLButtonUp = 0x0202,
    kMsgLButtonDblClk = 0x0203,
    kMsgRButtonDown = 0x0204,
    kMsgRButtonUp = 0x0205,
    kMsgRButtonDblClk = 0x0206,
    kMsgMButtonDown = 0x0207,
    kMsgMButtonUp = 0x0208,
    kMsgMButtonDblClk = 0x0209,
    kMsgMouseHover = 0x02A1,
    kMsgMouseLeave = 0x02A3,
    kMsgHotKey = 0x0312,

    kMsgUser = 0x0400,
    kMsgTrayNotify = kMsgUser + 2,     // 0x402, the tray icon's callback
    kMsgClockRestart = kMsgUser + 3,   // a clock face (re)starts its timer
    kMsgPickedPoint = kMsgUser + 300,  // 1324, a picked point or a changed colour
    kMsgMovingQuery = kMsgUser + 3001, // lParam: QPoint*, the proposed position; non-zero cancels
};

// Mouse flags of the mouse messages.
enum MouseFlags : std::uintptr_t
{
    kMouseLButton = 0x0001,
    kMouseRButton = 0x0002,
    kMouseShift = 0x0004,
    kMouseControl = 0x0008,
    kMouseMButton = 0x0010,
};

static_assert(sizeof(std::intptr_t) == 8, "points travel as two 32-bit halves of lParam");

// A point in lParam: x in the low 32 bits, y in the high 32 bits, both signed.
constexpr std::intptr_t MakePointParam(int x, int y)
{
    return static_cast<std::intptr_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32) |
        static_cast<std::uint32_t>(x));
}
inline std::intptr_t MakePointParam(QPoint pt)
{
    return MakePointParam(pt.x(), pt.y());
}
constexpr int PointXOf(std::intptr_t lParam)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(lParam)));
}
constexpr int PointYOf(std::intptr_t lParam)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(lParam) >> 32));
}
inline QPoint PointOf(std::intptr_t lParam)
{
    return {PointXOf(lParam), PointYOf(lParam)};
}

// The command message's wParam: the control id in the low 16 bits, the notification code above.
constexpr std::uintptr_t MakeCommandParam(int nID, int nCode = 0)
{
    return (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(nCode)) << 16) |
           static_cast<std::uint16_t>(nID);
}
constexpr int CommandIdOf(std::uintptr_t wParam)
{
    return static_cast<int>(wParam & 0xFFFFu);
}
constexpr int CommandCodeOf(std::uintptr_t wParam)
{
    return static_cast<int>((wParam >> 16) & 0xFFFFu);
}
inline std::intptr_t MakeWidgetParam(QWidget* pWidget)
{
    return reinterpret_cast<std::intptr_t>(pWidget);
}
inline QWidget* WidgetOf(std::intptr_t lParam)
{
    return reinterpret_cast<QWidget*>(lParam);
}

// The moving query and the position-changing notification carry this.
struct CWindowPos
{
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    bool bNoMove = false;
    bool bNoSize = false;
};

// A message as a Qt event: posted messages, and messages sent to plain (non-skinned) widgets,
// which may pick them up in their event().
class CWndMessageEvent : public QEvent
{
public:
    CWndMessageEvent(std::uint32_t nMsg, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(GetType()), m_nMsg(nMsg), m_wParam(wParam), m_lParam(lParam)
    {
    }
    static QEvent::Type GetType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    std::uint32_t m_nMsg;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
    std::intptr_t m_nResult = 0;
};
