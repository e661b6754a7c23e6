/*
 * Keeps grabs in a map from registration id to key value and compares keys by virtual key plus
 * Shift, Control and Alt, dropping any other flag. Grab checks the blocked keys, then the other
 * holders, and changes the map only when both let the key through. Press looks up the holder and
 * notifies with its id.
 */
#include "fake_hotkey_backend.h"

#include "hotkeys/virtual_keys.h"

namespace
{
std::uint32_t KeyOf(std::uint32_t value)
{
    const std::uint32_t nModifiers =
        GetHotkeyModifiers(value) & (kHotkeyShift | kHotkeyControl | kHotkeyAlt);
    return MakeHotkey(nModifiers, GetHotkeyVirtualKey(value));
}
} // namespace

bool CFakeHotkeyBackend::Grab(int nHotkeyID, std::uint32_t value, int nReplacesID,
                              std::string& strError)
{
    const auto blocked = m_mapBlocked.find(KeyOf(value));
    if (blocked != m_mapBlocked.end())
    {
        strError = blocked->second;
        return false;
    }
    for (const auto& [nID, held] : m_mapHeld)
    {
        // The id being replaced may hold the same key, so a key can be taken again under a fresh
        // id.
        if (KeyOf(held) == KeyOf(value) && nID != nReplacesID)
        {
            strError = kHotkeyAlreadyRegisteredText;
            return false;
        }
    }
    m_mapHeld[nHotkeyID] = value;
    return true;
}

bool CFakeHotkeyBackend::Ungrab(int nHotkeyID)
{
    if (m_bRefuseUngrab)
    {
        // One refusal only, and the entry stays in m_mapHeld.
        m_bRefuseUngrab = false;
        return false;
    }
    return m_mapHeld.erase(nHotkeyID) == 1;
}

void CFakeHotkeyBackend::Block(std::uint32_t value, std::string strError)
{
    m_mapBlocked[KeyOf(value)] = std::move(strError);
}

int CFakeHotkeyBackend::HolderOf(std::uint32_t value) const
{
    for (const auto& [nID, held] : m_mapHeld)
        if (KeyOf(held) == KeyOf(value))
            return nID;
    return 0;
}

bool CFakeHotkeyBackend::Press(std::uint32_t value)
{
    const int nID = HolderOf(value);
    if (nID == 0)
        return false;
    NotifyPress(nID);
    return true;
}
