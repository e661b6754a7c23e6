#pragma once

#include <cstdint>
#include <optional>

// The one seam in front of the system clock. While an override is set, GetNow answers it
// (local wall-clock seconds of the program's calendar); tests and brevio-cli's --now use it.
void SetNowOverride(std::optional<std::int64_t> seconds);
// The moment GetNow answers instead of the system clock: a pinned one (below), else the
// override, else none.
std::optional<std::int64_t> GetNowOverride();

// Holds GetNow at one second while it lives, so that every query of one piece of work (the
// clock's tick) sees the same moment, even with an override changed meanwhile; the pin
// before it comes back afterwards.
class CPinnedNow
{
public:
    explicit CPinnedNow(std::int64_t seconds);
    ~CPinnedNow();
    CPinnedNow(const CPinnedNow&) = delete;
    CPinnedNow& operator=(const CPinnedNow&) = delete;

private:
    std::optional<std::int64_t> m_previous;
};
