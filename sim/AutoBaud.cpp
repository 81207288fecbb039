#include "sim/AutoBaud.h"

#include <algorithm>

namespace
{
constexpr uint64_t MIN_DIVIDER = 16;
// 2.5 % as a fraction: 25 / 1000.
constexpr uint64_t TOLERANCE_PER_MILLE = 25;
}

uint32_t CAutoBaud::ChipRate(uint32_t nHostBaud) const
{
    const uint64_t nHost = std::max<uint32_t>(nHostBaud, 1);
    const uint64_t nDivider = std::max<uint64_t>((m_nClockHz + nHost / 2) / nHost, MIN_DIVIDER);
    return static_cast<uint32_t>(m_nClockHz / nDivider);
}

bool CAutoBaud::Agrees(uint32_t nChipBaud, uint32_t nHostBaud)
{
    const uint64_t nDifference = nChipBaud > nHostBaud ? nChipBaud - nHostBaud : nHostBaud - nChipBaud;
    return nDifference * 1000 <= uint64_t{nHostBaud} * TOLERANCE_PER_MILLE;
}
