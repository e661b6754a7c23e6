#pragma once

#include <Qt>
#include <cstdint>
#include <string>

// A hot key is stored as (modifier flags << 16) | Windows virtual-key code, the form the
// settings file has always had, so that old settings files keep their keys.
constexpr std::uint32_t kHotkeyShift = 1;
constexpr std::uint32_t kHotkeyControl = 2;
constexpr std::uint32_t kHotkeyAlt = 4;
// Set for the keys of the grey block (arrows, Insert, Home ...); it only tells them apart from
// their keypad twins and plays no part in matching a press.
constexpr std::uint32_t kHotkeyExtended = 8;

constexpr std::uint32_t MakeHotkey(std::uint32_t nModifiers, std::uint32_t nVirtualKey)
{
    return (nModifiers << 16) | (nVirtualKey & 0xFFFFu);
}
constexpr std::uint32_t GetHotkeyModifiers(std::uint32_t value)
{
    return (value >> 16) & 0xFFu;
}
constexpr std::uint32_t GetHotkeyVirtualKey(std::uint32_t value)
{
    return value & 0xFFFFu;
}

// A few virtual-key codes the program itself names.
constexpr std::uint32_t kVkF1 = 0x70;
constexpr std::uint32_t kVkF5 = 0x74;

// The key's name as the key texts show it ("F5", "A", "Page Up", "Num 0"); empty for a code
// that names no key.
std::string GetVirtualKeyName(std::uint32_t nVirtualKey);

// The X key symbol of a virtual key, 0 when it has none.
std::uint32_t GetVirtualKeySym(std::uint32_t nVirtualKey);

// The stored value for a key pressed in a hot-key control: Ctrl, Shift and Alt become the
// modifier flags, the key its virtual-key code (shifted punctuation goes back to its key, as
// on a US keyboard). 0 when the key cannot be a hot key (a modifier alone, an unknown key).
std::uint32_t HotkeyFromQtKey(int nQtKey, Qt::KeyboardModifiers modifiers);
