#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The system's side of global hot keys: grabbing a key for the whole desktop and reporting
// its presses. The hot-key table decides which keys and ids; a backend only does what it is
// told, so tests put a fake in its place.
class IHotkeyBackend
{
public:
    using PressHandler = std::function<void(int nHotkeyID)>;

    virtual ~IHotkeyBackend() = default;

    // Grabs the key of the stored value (modifiers and virtual key) under nHotkeyID. When
    // nReplacesID is not 0 it is one of our own registrations that the new one is about to
    // replace, which may hold the same key until it is released. False, with the system's
    // explanation in strError, when the key cannot be had (held by another program, already
    // one of our hot keys, not on this keyboard, no X11 display).
    virtual bool Grab(int nHotkeyID, std::uint32_t value, int nReplacesID,
                      std::string& strError) = 0;
    // Releases the grab of nHotkeyID; false when there was none or the system refused.
    virtual bool Ungrab(int nHotkeyID) = 0;

    // Called with the registration id of every hot key pressed.
    void SetPressHandler(PressHandler handler) { m_handler = std::move(handler); }

protected:
    void NotifyPress(int nHotkeyID) const
    {
        if (m_handler)
            m_handler(nHotkeyID);
    }

private:
    PressHandler m_handler;
};

// Grabs keys on the X11 root window of the application's own display connection. On any other
// platform (offscreen, Wayland) every Grab fails with an explanation instead.
std::unique_ptr<IHotkeyBackend> CreateXcbHotkeyBackend();

// The text of a refused key that is already one of ours.
inline constexpr const char* kHotkeyAlreadyRegisteredText = "Hot key is already registered.";
