// The pitch a period gives the 8-bit Mixer: source bytes a second, as the
// format's own players worked it out. Pure; any thread.
#pragma once

#include <cstdint>

namespace tamzel {

// Source bytes per second for a period. Only the low 16 bits of the quotient
// pass, so periods below 54 give small rates again (53 gives 618): the
// format's players did that, and modules that slide that far rely on it.
constexpr uint16_t rateFromPeriod(uint16_t period)
{
    if (period == 0)
        return 0;
    return uint16_t(3506176u / period);
}

static_assert(rateFromPeriod(856) == 4096 && rateFromPeriod(428) == 8192);
static_assert(rateFromPeriod(57) == 61511);
static_assert(rateFromPeriod(53) == 618 && rateFromPeriod(1) == 32768);
static_assert(rateFromPeriod(0) == 0);

} // namespace tamzel
