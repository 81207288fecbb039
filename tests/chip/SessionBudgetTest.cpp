#include "chip/SessionBudget.h"

#include <gtest/gtest.h>

namespace {

// The line time of a download at 115200 baud, 8E1, counted here from the frames.
double LineMs(uint32_t nSize, bool bVerify)
{
    const uint32_t nBlocks = (nSize + 255) / 256;
    const double nBytes = nBlocks * (2 + 5 + 2 + 3 + (bVerify ? 2 + 5 + 2 + 3 : 0)) + nSize * (bVerify ? 2.0 : 1.0);
    return nBytes * 11 * 1000 / 115200;
}

// Room for a real chip at line speed (its erase included), far less than a
// chip that trickles one ACK every 400 ms needs.
TEST(SessionBudget, SeveralTimesTheLineTimeAndFarBelowATrickle)
{
    for (uint32_t nSize : {1u, 4096u, 65536u, 1u << 20}) {
        for (bool bVerify : {false, true}) {
            SCOPED_TRACE(std::to_string(nSize) + (bVerify ? " verified" : ""));
            const double nBudget = static_cast<double>(SessionBudgetMs(nSize, 115200, bVerify, false));
            EXPECT_GE(nBudget, 3 * LineMs(nSize, bVerify) + 30000);
            EXPECT_LE(nBudget, 5 * LineMs(nSize, bVerify) + 90000);
        }
    }
    const double nTrickleMs = 4096 * 3 * 400.0;
    EXPECT_LT(static_cast<double>(SessionBudgetMs(1u << 20, 115200, false, false)), nTrickleMs / 8);
    EXPECT_GT(SessionBudgetMs(4096, 115200, true, true), SessionBudgetMs(4096, 115200, true, false))
        << "Readout Unprotect erases too";
    EXPECT_GT(SessionBudgetMs(65536, 9600, false, false), SessionBudgetMs(65536, 115200, false, false));
}

}  // namespace
