/*
 * A pin hides the override without erasing it, so an override set meanwhile takes effect once the
 * last pin is gone.
 */
#include "core/clock_source.h"

namespace
{
std::optional<std::int64_t>& Override()
{
    static std::optional<std::int64_t> value;
    return value;
}

std::optional<std::int64_t>& Pinned()
{
    static std::optional<std::int64_t> value;
    return value;
}
} // namespace

void SetNowOverride(std::optional<std::int64_t> seconds)
{
    Override() = seconds;
}

std::optional<std::int64_t> GetNowOverride()
{
    return Pinned() ? Pinned() : Override();
}

CPinnedNow::CPinnedNow(std::int64_t seconds) : m_previous(Pinned())
{
    Pinned() = seconds;
}

// Nested pins must end in reverse order, since each restores what it found.
CPinnedNow::~CPinnedNow()
{
    Pinned() = m_previous;
}
