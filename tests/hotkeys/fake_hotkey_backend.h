#pragma once

#include "hotkeys/hotkey_backend.h"

#include <cstdint>
#include <map>
#include <string>

// Stands in for the desktop: keys are held by registration id, keys "held by another program"
// are refused with a given text, and presses are made by hand.
class CFakeHotkeyBackend : public IHotkeyBackend
{
public:
    bool Grab(int nHotkeyID, std::uint32_t value, int nReplacesID, std::string& strError) override;
    bool Ungrab(int nHotkeyID) override;

    // Another program holds this key (modifiers and key; the extended flag does not count).
    void Block(std::uint32_t value, std::string strError);
    // The next Ungrab of any id is refused by the "system".
    void RefuseNextUngrab() { m_bRefuseUngrab = true; }
    // Presses the key; false when none of ours holds it.
    bool Press(std::uint32_t value);

    // The id holding the key, 0 when none does (the lowest id when a replacement shares it).
    int HolderOf(std::uint32_t value) const;
    const std::map<int, std::uint32_t>& Held() const { return m_mapHeld; }

private:
    std::map<int, std::uint32_t> m_mapHeld;
    std::map<std::uint32_t, std::string> m_mapBlocked;
    bool m_bRefuseUngrab = false;
};
