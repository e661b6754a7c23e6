#pragma once

#include <cstdint>
#include <optional>

// The one seam in front of the system clock. While an override is set, GetNow answers it
// (local wall-clock seconds of the program's calendar); tests and brevio-cli's --now use it.
void SetNowOverride(std::optional<std::int64_t> seconds);
std::optional<std::int64_t> GetNowOverride();
