#include "link/BootLinePlan.h"

#include <gtest/gtest.h>

namespace
{
struct CWiringCase
{
    const char* pszWiring;
    const char* pszEnter;
    const char* pszExit;
};

// Reset held is the reset line asserted, BOOT0 high the boot0 line asserted;
// an inverted line reads the other way round.
TEST(BootLinePlan, AWiringGivesABoot0HighResetPulseBeforeAndABoot0LowOneAfter)
{
    const CWiringCase cases[] = {
        {"dtr=reset,rts=boot0", "rts=1,dtr=1,wait=50,dtr=0,wait=100", "rts=0,dtr=1,wait=50,dtr=0"},
        {"rts=boot0,dtr=reset", "rts=1,dtr=1,wait=50,dtr=0,wait=100", "rts=0,dtr=1,wait=50,dtr=0"},
        {"dtr=reset,rts=boot0,invert-dtr", "rts=1,dtr=0,wait=50,dtr=1,wait=100", "rts=0,dtr=0,wait=50,dtr=1"},
        {"dtr=reset,rts=boot0,invert-rts", "rts=0,dtr=1,wait=50,dtr=0,wait=100", "rts=1,dtr=1,wait=50,dtr=0"},
        {"dtr=reset,rts=boot0,invert-dtr,invert-rts", "rts=0,dtr=0,wait=50,dtr=1,wait=100",
         "rts=1,dtr=0,wait=50,dtr=1"},
        {"rts=reset,dtr=boot0", "dtr=1,rts=1,wait=50,rts=0,wait=100", "dtr=0,rts=1,wait=50,rts=0"},
        {"rts=reset,dtr=boot0,invert-rts", "dtr=1,rts=0,wait=50,rts=1,wait=100", "dtr=0,rts=0,wait=50,rts=1"},
        {"rts=reset,dtr=boot0,invert-dtr", "dtr=0,rts=1,wait=50,rts=0,wait=100", "dtr=1,rts=1,wait=50,rts=0"},
    };
    for (const CWiringCase& c : cases) {
        CBootLinePlan plan;
        std::string strError;
        ASSERT_TRUE(plan.SetWiring(c.pszWiring, strError)) << c.pszWiring << ": " << strError;
        EXPECT_EQ(CBootLinePlan::Describe(plan.EnterSteps()), c.pszEnter) << c.pszWiring;
        EXPECT_EQ(CBootLinePlan::Describe(plan.ExitSteps()), c.pszExit) << c.pszWiring;
    }
}

TEST(BootLinePlan, ExplicitStepsReplaceOneSequenceAndReadBackAsGiven)
{
    CBootLinePlan plan;
    std::string strError;
    EXPECT_TRUE(plan.Empty());
    ASSERT_TRUE(plan.SetWiring("dtr=reset,rts=boot0", strError));
    ASSERT_TRUE(plan.SetExitSteps("rts=0,wait=0,dtr=1,wait=10000,dtr=0", strError)) << strError;
    EXPECT_EQ(CBootLinePlan::Describe(plan.EnterSteps()), "rts=1,dtr=1,wait=50,dtr=0,wait=100");
    EXPECT_EQ(CBootLinePlan::Describe(plan.ExitSteps()), "rts=0,wait=0,dtr=1,wait=10000,dtr=0");

    CBootLinePlan enterOnly;
    ASSERT_TRUE(enterOnly.SetEnterSteps("dtr=1,wait=20,dtr=0", strError)) << strError;
    EXPECT_FALSE(enterOnly.Empty());
    EXPECT_TRUE(enterOnly.ExitSteps().empty()) << "no exit sequence: Go starts the program as before";
}

TEST(BootLinePlan, WaitsUpToTenSecondsInAllAreTaken)
{
    for (const char* pszSteps : {"wait=10000", "dtr=1,wait=5000,dtr=0,wait=5000", "wait=00010000,wait=0"}) {
        CBootLinePlan plan;
        std::string strError;
        EXPECT_TRUE(plan.SetEnterSteps(pszSteps, strError)) << pszSteps << ": " << strError;
        uint32_t nTotal = 0;
        for (const CLineStep& step : plan.EnterSteps())
            nTotal += step.nMillis;
        EXPECT_EQ(nTotal, 10000u) << pszSteps;
    }
}

TEST(BootLinePlan, TextsThatAreNoWiringOrNoStepsAreRefusedAndChangeNothing)
{
    const char* const wirings[] = {"",
                                   "dtr=reset",
                                   "rts=boot0",
                                   "dtr=reset,dtr=boot0",
                                   "dtr=reset,rts=reset",
                                   "dtr=reset,rts=boot0,rts=boot0",
                                   "dtr=reset,rts=boot0,invert",
                                   "DTR=reset,rts=boot0",
                                   "dtr=reset;rts=boot0"};
    for (const char* pszWiring : wirings) {
        CBootLinePlan plan;
        std::string strError;
        EXPECT_FALSE(plan.SetWiring(pszWiring, strError)) << pszWiring;
        EXPECT_FALSE(strError.empty()) << pszWiring;
        EXPECT_TRUE(plan.Empty()) << pszWiring;
    }
    const char* const steps[] = {"", "dtr", "dtr=2", "rts=on", "wait", "wait=-1", "wait=10001", "wait=5ms",
                                 "dtr=1,", "cts=1", "dtr=1,,dtr=0",
                                 // Too large for 32 bits: not read as 0 (or anything else).
                                 "wait=4294967296", "wait=4294967306", "wait=18446744073709551616",
                                 "wait=99999999999999999999999", "wait=4294967295",
                                 // The waits of one sequence add up to 10000 ms at most.
                                 "wait=10000,wait=1", "dtr=1,wait=5000,dtr=0,wait=5001",
                                 "wait=10000,wait=10000,wait=10000,wait=10000,wait=10000"};
    for (const char* pszSteps : steps) {
        CBootLinePlan plan;
        std::string strError;
        ASSERT_TRUE(plan.SetEnterSteps("dtr=1", strError));
        EXPECT_FALSE(plan.SetEnterSteps(pszSteps, strError)) << pszSteps;
        EXPECT_FALSE(plan.SetExitSteps(pszSteps, strError)) << pszSteps;
        EXPECT_FALSE(strError.empty()) << pszSteps;
        EXPECT_EQ(CBootLinePlan::Describe(plan.EnterSteps()), "dtr=1") << pszSteps;
        EXPECT_TRUE(plan.ExitSteps().empty()) << pszSteps;
    }
}
}
