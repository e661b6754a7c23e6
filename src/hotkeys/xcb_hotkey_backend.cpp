#include "hotkeys/hotkey_backend.h"
#include "hotkeys/virtual_keys.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <cstdlib>
#include <map>
#include <vector>
#include <xcb/xcb.h>

namespace
{
// X key symbols of the modifier keys looked up in the modifier mapping.
constexpr xcb_keysym_t kNumLockSym = 0xFF7F;
constexpr xcb_keysym_t kAltLSym = 0xFFE9;
constexpr xcb_keysym_t kAltRSym = 0xFFEA;

// Bits of a key event's state that are modifiers (the rest are buttons and the XKB group).
constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK |
                                        XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                                        XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

std::string XErrorText(std::uint8_t nErrorCode)
{
    switch (nErrorCode)
    {
    case XCB_ACCESS:
        return "BadAccess (the key is held by another program)";
    case XCB_VALUE:
        return "BadValue (the key or its modifiers are out of range)";
    case XCB_WINDOW:
        return "BadWindow (the desktop window is gone)";
    default:
        return "X error " + std::to_string(nErrorCode);
    }
}

class CXcbHotkeyBackend final : public IHotkeyBackend, public QAbstractNativeEventFilter
{
public:
    ~CXcbHotkeyBackend() override
    {
        if (!Connection())
            return;
        for (const auto& entry : m_mapGrabs)
            UngrabCombinations(entry.second);
    }

    bool Grab(int nHotkeyID, std::uint32_t value, int nReplacesID, std::string& strError) override
    {
        if (!Connect(strError))
            return false;
        const xcb_keysym_t keysym = GetVirtualKeySym(GetHotkeyVirtualKey(value));
        const CKeyboardMap keys = ReadKeyboardMap();
        const ModifierMasks masks = ReadModifierMasks(keys);
        const xcb_keycode_t keycode = keysym ? keys.Find(keysym) : 0;
        if (keycode == 0)
        {
            strError = "The key is not on this keyboard.";
            return false;
        }
        const std::uint32_t flags = GetHotkeyModifiers(value);
        std::uint16_t modifiers = 0;
        if (flags & kHotkeyShift)
            modifiers |= XCB_MOD_MASK_SHIFT;
        if (flags & kHotkeyControl)
            modifiers |= XCB_MOD_MASK_CONTROL;
        if (flags & kHotkeyAlt)
            modifiers |= masks.nAlt;
        const CGrab grab{keycode, modifiers, masks.nNumLock};

        for (const auto& [nID, held] : m_mapGrabs)
        {
            if (held.nKeycode != keycode || held.nModifiers != modifiers)
                continue;
            if (nID != nReplacesID)
            {
                strError = kHotkeyAlreadyRegisteredText;
                return false;
            }
            // The replaced registration holds it already: share the grab until it goes.
            m_mapGrabs[nHotkeyID] = held;
            return true;
        }

        // The key must fire whatever the state of Num Lock and Caps Lock, and X matches the
        // modifiers exactly, so every combination of the two locks is grabbed.
        std::vector<xcb_void_cookie_t> cookies;
        for (const std::uint16_t locks : LockCombinations(grab.nNumLock))
            cookies.push_back(xcb_grab_key_checked(
                m_pConnection, 1, m_root, static_cast<std::uint16_t>(modifiers | locks), keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::uint8_t nFailure = 0;
        for (const xcb_void_cookie_t& cookie : cookies)
        {
            if (xcb_generic_error_t* error = xcb_request_check(m_pConnection, cookie))
            {
                if (nFailure == 0)
                    nFailure = error->error_code;
                std::free(error);
            }
        }
        if (nFailure != 0)
        {
            // Keep none of a partial set: a key that works only with Num Lock off is no hot key.
            UngrabCombinations(grab);
            strError = XErrorText(nFailure);
            return false;
        }
        m_mapGrabs[nHotkeyID] = grab;
        return true;
    }

    bool Ungrab(int nHotkeyID) override
    {
        const auto it = m_mapGrabs.find(nHotkeyID);
        if (it == m_mapGrabs.end())
            return false;
        const CGrab grab = it->second;
        m_mapGrabs.erase(it);
        if (!Connection())
            return true; // the display is gone, and every grab with it
        ReleaseIfUnshared(nHotkeyID, grab);
        return true;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
            return false;
        const auto* press = static_cast<const xcb_key_press_event_t*>(message);
        if (press->event != m_root)
            return false;
        for (const auto& [nID, grab] : m_mapGrabs)
        {
            const auto state = static_cast<std::uint16_t>(press->state & kModifierBits &
                                                          ~(XCB_MOD_MASK_LOCK | grab.nNumLock));
            if (press->detail == grab.nKeycode && state == grab.nModifiers)
            {
                NotifyPress(nID);
                return true;
            }
        }
        return false;
    }

private:
    struct CGrab
    {
        xcb_keycode_t nKeycode;
        std::uint16_t nModifiers;
        std::uint16_t nNumLock; // the Num Lock bit when grabbed
    };
    struct ModifierMasks
    {
        std::uint16_t nNumLock = XCB_MOD_MASK_2;
        std::uint16_t nAlt = XCB_MOD_MASK_1;
    };

    static std::vector<std::uint16_t> LockCombinations(std::uint16_t nNumLock)
    {
        return {0, XCB_MOD_MASK_LOCK, nNumLock,
                static_cast<std::uint16_t>(nNumLock | XCB_MOD_MASK_LOCK)};
    }

    // The connection, or nullptr once the application (and with it the display) is gone.
    xcb_connection_t* Connection() const
    {
        return m_pApp && !QCoreApplication::closingDown() ? m_pConnection : nullptr;
    }

    bool Connect(std::string& strError)
    {
        if (Connection())
            return true;
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection || QGuiApplication::platformName() != QLatin1String("xcb"))
        {
            strError = "Global hot keys need an X11 display.";
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(connection);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (screens.rem == 0)
        {
            strError = "The X11 display has no screen.";
            return false;
        }
        m_pConnection = connection;
        m_root = screens.data->root;
        m_nMinKeycode = setup->min_keycode;
        m_nMaxKeycode = setup->max_keycode;
        m_pApp = app;
        app->installNativeEventFilter(this);
        return true;
    }

    // The symbols of every key code, asked for at each registration, so that a keyboard
    // layout changed meanwhile is taken into account.
    struct CKeyboardMap
    {
        xcb_keycode_t nMinKeycode = 0;
        int nPerCode = 0;
        std::vector<xcb_keysym_t> syms;

        // The first key code that types the symbol, 0 when none does.
        xcb_keycode_t Find(xcb_keysym_t keysym) const
        {
            for (std::size_t i = 0; nPerCode > 0 && i < syms.size(); ++i)
                if (syms[i] == keysym)
                    return static_cast<xcb_keycode_t>(nMinKeycode +
                                                      i / static_cast<std::size_t>(nPerCode));
            return 0;
        }
    };

    CKeyboardMap ReadKeyboardMap() const
    {
        CKeyboardMap map;
        const auto count = static_cast<std::uint8_t>(m_nMaxKeycode - m_nMinKeycode + 1);
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_pConnection, xcb_get_keyboard_mapping(m_pConnection, m_nMinKeycode, count), nullptr);
        if (!reply)
            return map;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int nSyms = xcb_get_keyboard_mapping_keysyms_length(reply);
        map.nMinKeycode = m_nMinKeycode;
        map.nPerCode = reply->keysyms_per_keycode;
        map.syms.assign(syms, syms + (nSyms > 0 ? nSyms : 0));
        std::free(reply);
        return map;
    }

    // Which modifier bits Num Lock and Alt are on in this session (Mod2 and Mod1 as a rule).
    ModifierMasks ReadModifierMasks(const CKeyboardMap& keys) const
    {
        ModifierMasks masks;
        const xcb_keycode_t numLock = keys.Find(kNumLockSym);
        const xcb_keycode_t altL = keys.Find(kAltLSym);
        const xcb_keycode_t altR = keys.Find(kAltRSym);
        xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(
            m_pConnection, xcb_get_modifier_mapping(m_pConnection), nullptr);
        if (!reply)
            return masks;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int nPerModifier = reply->keycodes_per_modifier;
        bool bNumLock = false;
        bool bAlt = false;
        // Rows 0..7: Shift, Lock, Control, Mod1..Mod5.
        for (int row = 3; row < 8; ++row)
        {
            const auto bit = static_cast<std::uint16_t>(1u << row);
            for (int i = 0; i < nPerModifier; ++i)
            {
                const xcb_keycode_t code = codes[row * nPerModifier + i];
                if (code == 0)
                    continue;
                if (!bNumLock && code == numLock)
                {
                    masks.nNumLock = bit;
                    bNumLock = true;
                }
                if (!bAlt && (code == altL || code == altR))
                {
                    masks.nAlt = bit;
                    bAlt = true;
                }
            }
        }
        std::free(reply);
        return masks;
    }

    // Waits until the server has done it, so that the key is free for others on return.
    void UngrabCombinations(const CGrab& grab) const
    {
        std::vector<xcb_void_cookie_t> cookies;
        for (const std::uint16_t locks : LockCombinations(grab.nNumLock))
            cookies.push_back(
                xcb_ungrab_key_checked(m_pConnection, grab.nKeycode, m_root,
                                       static_cast<std::uint16_t>(grab.nModifiers | locks)));
        for (const xcb_void_cookie_t& cookie : cookies)
            std::free(xcb_request_check(m_pConnection, cookie));
    }

    // The X grab stays while another of our registrations (one replacing this one) shares it.
    void ReleaseIfUnshared(int nHotkeyID, const CGrab& grab) const
    {
        if (!Connection())
            return;
        for (const auto& [nID, other] : m_mapGrabs)
            if (nID != nHotkeyID && other.nKeycode == grab.nKeycode &&
                other.nModifiers == grab.nModifiers)
                return;
        UngrabCombinations(grab);
    }

    QPointer<QGuiApplication> m_pApp;
    xcb_connection_t* m_pConnection = nullptr;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_nMinKeycode = 8;
    xcb_keycode_t m_nMaxKeycode = 255;
    std::map<int, CGrab> m_mapGrabs;
};
} // namespace

std::unique_ptr<IHotkeyBackend> CreateXcbHotkeyBackend()
{
    return std::make_unique<CXcbHotkeyBackend>();
}
