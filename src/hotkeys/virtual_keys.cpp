/*
 * Translates between three ways of numbering keys: the Windows virtual-key codes that a stored hot
 * key holds, X key symbols and Qt key codes. Letters, digits and function keys are computed by
 * offset, while the remaining keys are looked up in constant tables where the first matching row
 * wins. HotkeyFromQtKey turns a key press into a stored value; GetVirtualKeyName and
 * GetVirtualKeySym take the virtual-key part of such a value to show the key and to grab it.
 * Nothing here keeps state, so the functions can be called in any order, and an unknown key gives
 * 0 or an empty text.
 */
#include "hotkeys/virtual_keys.h"

#include <cstddef>

namespace
{
// One row supplies both the shown name and the X symbol, so a key added to the table becomes known
// to both lookups at once.
struct KeyRow
{
    std::uint32_t nVirtualKey;
    std::uint32_t nKeySym;
    const char* pszName;
};

// Keys with a name of their own; letters, digits, keypad digits and F1..F24 are computed.
constexpr KeyRow kKeys[] = {
    {0x08, 0xFF08, "Backspace"},
    {0x09, 0xFF09, "Tab"},
    {0x0D, 0xFF0D, "Enter"},
    {0x13, 0xFF13, "Pause"},
    {0x14, 0xFFE5, "Caps Lock"},
    {0x1B, 0xFF1B, "Esc"},
    {0x20, 0x0020, "Space"},
    {0x21, 0xFF55, "Page Up"},
    {0x22, 0xFF56, "Page Down"},
    {0x23, 0xFF57, "End"},
    {0x24, 0xFF50, "Home"},
    {0x25, 0xFF51, "Left"},
    {0x26, 0xFF52, "Up"},
    {0x27, 0xFF53, "Right"},
    {0x28, 0xFF54, "Down"},
    {0x2C, 0xFF61, "Prnt Scrn"},
    {0x2D, 0xFF63, "Insert"},
    {0x2E, 0xFFFF, "Delete"},
    {0x5B, 0xFFEB, "Left Windows"},
    {0x5C, 0xFFEC, "Right Windows"},
    {0x5D, 0xFF67, "Application"},
    {0x6A, 0xFFAA, "Num *"},
    {0x6B, 0xFFAB, "Num +"},
    {0x6D, 0xFFAD, "Num -"},
    {0x6E, 0xFFAE, "Num Del"},
    {0x6F, 0xFFAF, "Num /"},
    {0x90, 0xFF7F, "Num Lock"},
    {0x91, 0xFF14, "Scroll Lock"},
    {0xBA, 0x003B, ";"},
    {0xBB, 0x003D, "="},
    {0xBC, 0x002C, ","},
    {0xBD, 0x002D, "-"},
    {0xBE, 0x002E, "."},
    {0xBF, 0x002F, "/"},
    {0xC0, 0x0060, "`"},
    {0xDB, 0x005B, "["},
    {0xDC, 0x005C, "\\"},
    {0xDD, 0x005D, "]"},
    {0xDE, 0x0027, "'"},
    {0x0C, 0xFF0B, "Clear"},
    {0x2F, 0xFF6A, "Help"},
};

// Scans the table from the top. Null is the normal answer for a computed key such as 'A' or F5, so
// callers test the computed ranges first. The returned pointer refers to the constant table and
// stays valid.
const KeyRow* FindRow(std::uint32_t nVirtualKey)
{
    for (const KeyRow& row : kKeys)
        if (row.nVirtualKey == nVirtualKey)
            return &row;
    return nullptr;
}

// The computed runs must not overlap the table's codes, since they are tested before it: F24 at
// 0x87 ends below Num Lock at 0x90.
constexpr std::uint32_t kFirstFunctionKey = 0x70; // F1; F24 is 0x87
// Num 9 at 0x69 ends just below "Num *" at 0x6A.
constexpr std::uint32_t kFirstKeypadDigit = 0x60; // Num 0; Num 9 is 0x69
} // namespace

std::string GetVirtualKeyName(std::uint32_t nVirtualKey)
{
    // These codes equal the ASCII characters, so 0x41 becomes "A". Lower-case letters must not be
    // passed: 'a' is 0x61, which is the code of Num 1.
    if ((nVirtualKey >= '0' && nVirtualKey <= '9') || (nVirtualKey >= 'A' && nVirtualKey <= 'Z'))
        return std::string(1, static_cast<char>(nVirtualKey));
    if (nVirtualKey >= kFirstKeypadDigit && nVirtualKey <= kFirstKeypadDigit + 9)
        return "Num " + std::to_string(nVirtualKey - kFirstKeypadDigit);
    // The added 1 is there because the run starts at F1, not F0: 0x74 - 0x70 + 1 gives "F5".
    if (nVirtualKey >= kFirstFunctionKey && nVirtualKey <= kFirstFunctionKey + 23)
        return "F" + std::to_string(nVirtualKey - kFirstFunctionKey + 1);
    const KeyRow* row = FindRow(nVirtualKey);
    return row ? row->pszName : "";
}

std::uint32_t GetVirtualKeySym(std::uint32_t nVirtualKey)
{
    if (nVirtualKey >= '0' && nVirtualKey <= '9')
        return nVirtualKey; // XK_0..XK_9
    if (nVirtualKey >= 'A' && nVirtualKey <= 'Z')
        return nVirtualKey + ('a' - 'A'); // XK_a..XK_z: the unshifted symbol of the key
    // Both runs are consecutive, so the offset carries over: Num 5 is 0x65 and becomes 0xFFB5.
    if (nVirtualKey >= kFirstKeypadDigit && nVirtualKey <= kFirstKeypadDigit + 9)
        return 0xFFB0 + (nVirtualKey - kFirstKeypadDigit); // XK_KP_0..XK_KP_9
    if (nVirtualKey >= kFirstFunctionKey && nVirtualKey <= kFirstFunctionKey + 23)
        return 0xFFBE + (nVirtualKey - kFirstFunctionKey); // XK_F1..XK_F24
    const KeyRow* row = FindRow(nVirtualKey);
    // The X11 backend treats 0 as a key this keyboard lacks and does not search the key map for
    // it.
    return row ? row->nKeySym : 0;
}

namespace
{
// Maps in one direction only: several Qt keys can share a virtual key, as ";" and ":" both give
// 0xBA.
struct QtKeyRow
{
    int nQtKey;
    std::uint32_t nVirtualKey;
    // Ends up as kHotkeyExtended in the stored value, which keeps the two Home keys, both 0x24,
    // apart.
    bool bExtended;
};

// Keys outside the keypad. Shifted symbols stand for the key that types them on a US
// keyboard, because the stored value names the key, not the character.
constexpr QtKeyRow kQtKeys[] = {
    {Qt::Key_Backspace, 0x08, false},  {Qt::Key_Tab, 0x09, false},
    {Qt::Key_Backtab, 0x09, false},    {Qt::Key_Return, 0x0D, false},
    {Qt::Key_Enter, 0x0D, true},       {Qt::Key_Pause, 0x13, false},
    {Qt::Key_CapsLock, 0x14, false},   {Qt::Key_Escape, 0x1B, false},
    {Qt::Key_Space, 0x20, false},      {Qt::Key_PageUp, 0x21, true},
    {Qt::Key_PageDown, 0x22, true},    {Qt::Key_End, 0x23, true},
    {Qt::Key_Home, 0x24, true},        {Qt::Key_Left, 0x25, true},
    {Qt::Key_Up, 0x26, true},          {Qt::Key_Right, 0x27, true},
    {Qt::Key_Down, 0x28, true},        {Qt::Key_Print, 0x2C, true},
    {Qt::Key_Insert, 0x2D, true},      {Qt::Key_Delete, 0x2E, true},
    {Qt::Key_Super_L, 0x5B, true},     {Qt::Key_Super_R, 0x5C, true},
    {Qt::Key_Menu, 0x5D, true},        {Qt::Key_NumLock, 0x90, true},
    {Qt::Key_ScrollLock, 0x91, false}, {Qt::Key_Semicolon, 0xBA, false},
    {Qt::Key_Colon, 0xBA, false},      {Qt::Key_Equal, 0xBB, false},
    {Qt::Key_Plus, 0xBB, false},       {Qt::Key_Comma, 0xBC, false},
    {Qt::Key_Less, 0xBC, false},       {Qt::Key_Minus, 0xBD, false},
    {Qt::Key_Underscore, 0xBD, false}, {Qt::Key_Period, 0xBE, false},
    {Qt::Key_Greater, 0xBE, false},    {Qt::Key_Slash, 0xBF, false},
    {Qt::Key_Question, 0xBF, false},   {Qt::Key_QuoteLeft, 0xC0, false},
    {Qt::Key_AsciiTilde, 0xC0, false}, {Qt::Key_BracketLeft, 0xDB, false},
    {Qt::Key_BraceLeft, 0xDB, false},  {Qt::Key_Backslash, 0xDC, false},
    {Qt::Key_Bar, 0xDC, false},        {Qt::Key_BracketRight, 0xDD, false},
    {Qt::Key_BraceRight, 0xDD, false}, {Qt::Key_Apostrophe, 0xDE, false},
    {Qt::Key_QuoteDbl, 0xDE, false},   {Qt::Key_Exclam, '1', false},
    {Qt::Key_At, '2', false},          {Qt::Key_NumberSign, '3', false},
    {Qt::Key_Dollar, '4', false},      {Qt::Key_Percent, '5', false},
    {Qt::Key_AsciiCircum, '6', false}, {Qt::Key_Ampersand, '7', false},
    {Qt::Key_Asterisk, '8', false},    {Qt::Key_ParenLeft, '9', false},
    {Qt::Key_ParenRight, '0', false},
};

// The keypad: digits, operators, and the navigation keys it types with Num Lock off, which
// carry no extended flag there.
constexpr QtKeyRow kQtKeypadKeys[] = {
    {Qt::Key_Asterisk, 0x6A, false}, {Qt::Key_Plus, 0x6B, false},   {Qt::Key_Minus, 0x6D, false},
    {Qt::Key_Period, 0x6E, false},   {Qt::Key_Comma, 0x6E, false},  {Qt::Key_Slash, 0x6F, true},
    {Qt::Key_Enter, 0x0D, true},     {Qt::Key_Return, 0x0D, true},  {Qt::Key_PageUp, 0x21, false},
    {Qt::Key_PageDown, 0x22, false}, {Qt::Key_End, 0x23, false},    {Qt::Key_Home, 0x24, false},
    {Qt::Key_Left, 0x25, false},     {Qt::Key_Up, 0x26, false},     {Qt::Key_Right, 0x27, false},
    {Qt::Key_Down, 0x28, false},     {Qt::Key_Insert, 0x2D, false}, {Qt::Key_Delete, 0x2E, false},
    {Qt::Key_Clear, 0x0C, false},    {Qt::Key_NumLock, 0x90, true},
};

// Taking the table by reference lets the compiler deduce its length, so both Qt tables share one
// search without a separate count.
template <std::size_t N> const QtKeyRow* FindQtRow(const QtKeyRow (&rows)[N], int nQtKey)
{
    for (const QtKeyRow& row : rows)
        if (row.nQtKey == nQtKey)
            return &row;
    return nullptr;
}
} // namespace

std::uint32_t HotkeyFromQtKey(int nQtKey, Qt::KeyboardModifiers modifiers)
{
    std::uint32_t nVirtualKey = 0;
    bool bExtended = false;
    // Qt reports the same key code for a keypad key and its twin elsewhere; only this flag
    // separates them. Key_5 becomes 0x65 with it and 0x35 without.
    const bool bKeypad = modifiers.testFlag(Qt::KeypadModifier);
    if (nQtKey >= Qt::Key_0 && nQtKey <= Qt::Key_9)
        nVirtualKey = static_cast<std::uint32_t>(nQtKey - Qt::Key_0) +
                      (bKeypad ? kFirstKeypadDigit : std::uint32_t{'0'});
    else if (nQtKey >= Qt::Key_A && nQtKey <= Qt::Key_Z)
        nVirtualKey = static_cast<std::uint32_t>(nQtKey - Qt::Key_A) + 'A';
    else if (nQtKey >= Qt::Key_F1 && nQtKey <= Qt::Key_F24)
        nVirtualKey = static_cast<std::uint32_t>(nQtKey - Qt::Key_F1) + kFirstFunctionKey;
    else
    {
        // The keypad table has to be asked first, because Key_Plus is 0x6B there but 0xBB in the
        // general one. A keypad key it does not list, such as Key_Equal, falls through to the
        // general table.
        const QtKeyRow* row = bKeypad ? FindQtRow(kQtKeypadKeys, nQtKey) : nullptr;
        if (!row)
            row = FindQtRow(kQtKeys, nQtKey);
        // Leaves before the modifier flags are added. Otherwise Shift pressed alone would give
        // 0x10000, which callers could not tell from a real key by testing for 0.
        if (!row)
            return 0;
        nVirtualKey = row->nVirtualKey;
        bExtended = row->bExtended;
    }

    std::uint32_t nModifiers = bExtended ? kHotkeyExtended : 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        nModifiers |= kHotkeyShift;
    if (modifiers.testFlag(Qt::ControlModifier))
        nModifiers |= kHotkeyControl;
    if (modifiers.testFlag(Qt::AltModifier))
        nModifiers |= kHotkeyAlt;
    // Ctrl + Shift + Home from the grey block collects 8 | 1 | 2 = 0xB and is stored as
    // 0x000B0024; the keypad's Home gives 0x00030024.
    return MakeHotkey(nModifiers, nVirtualKey);
}
