#include "sim/ClockUnit.h"

uint32_t CClockUnit::AhbDivider(uint32_t nHpre)
{
    static const uint32_t div[8] = {2, 4, 8, 16, 64, 128, 256, 512};
    return nHpre & 8 ? div[nHpre & 7] : 1;
}
