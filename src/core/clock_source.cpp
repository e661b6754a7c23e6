#include "core/clock_source.h"

namespace
{
std::optional<std::int64_t>& Override()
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
    return Override();
}

CPinnedNow::CPinnedNow(std::int64_t seconds) : m_previous(Override())
{
    Override() = seconds;
}

CPinnedNow::~CPinnedNow()
{
    Override() = m_previous;
}
