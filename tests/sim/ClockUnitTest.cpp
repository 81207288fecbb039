// The L4's, G0's and H7's clock unit models against what their reference manuals
// allow: the PLL's input and output ranges, the switch that waits for a
// ready source, the voltage range that bounds the clock, and the flash wait
// states the clock needs.
#include "sim/ClockUnitFactory.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr uint32_t CR = 0x00, CFGR = 0x08, PLLCFGR = 0x0C;
constexpr uint32_t PLLON = 1u << 24, HSION = 1u << 8;
constexpr uint32_t PWREN = 1u << 28;
constexpr uint32_t RANGE1 = 1u << 9, RANGE2 = 2u << 9;
// The enable registers holding PWREN.
constexpr uint32_t L4_APB1ENR1 = 0x58, G0_APBENR1 = 0x3C;
// The H7's (RM0433 8.7): HSIDIV in CR, SW in CFGR, the domains' prescalers, USART1's kernel clock, enables.
constexpr uint32_t H7_CFGR = 0x10, H7_D1CFGR = 0x18, H7_D2CFGR = 0x1C, H7_D2CCIP2R = 0x54, H7_AHB4ENR = 0xE0,
                   H7_APB2ENR = 0xF0;
constexpr uint32_t H7_HSION = 1u << 0;

struct CClockCase
{
    const char* pszWhat;
    ECoreKind eKind;
    std::function<void(CClockUnit&)> steps;
    uint32_t nSysClockHz;       // afterwards
    uint32_t nWaitStates;       // the flash wait states that clock needs
    bool bFault;                // the model saw something the silicon does not allow
};

// L4: HSI16 /2 x18 /2 = 72 MHz (PLLSRC HSI16, PLLM, PLLN, PLLREN, PLLR).
void PllL4(CClockUnit& c, uint32_t nM, uint32_t nN, bool bREnabled)
{
    c.Write(CR, c.Read(CR) | HSION);
    c.Write(PLLCFGR, 2u | (nM - 1) << 4 | nN << 8 | (bREnabled ? 1u << 24 : 0));
    c.Write(CR, c.Read(CR) | PLLON);
    c.Write(CFGR, 3u);
}

// G0: HSI16 /1 x8 /2 = 64 MHz (PLLSRC HSI16, PLLN, PLLREN, PLLR 001).
void PllG0(CClockUnit& c, uint32_t nN, uint32_t nRField)
{
    c.Write(PLLCFGR, 2u | nN << 8 | 1u << 28 | nRField << 29);
    c.Write(CR, c.Read(CR) | PLLON);
    c.Write(CFGR, 2u);
}

const CClockCase g_cases[] = {
    {"l4_resets_to_msi_4mhz", ECoreKind::L4, [](CClockUnit&) {}, 4000000, 0, false},
    {"l4_pll_72mhz", ECoreKind::L4, [](CClockUnit& c) { PllL4(c, 2, 18, true); }, 72000000, 4, false},
    {"l4_pll_without_its_r_output_not_switched_to", ECoreKind::L4, [](CClockUnit& c) { PllL4(c, 2, 18, false); },
     4000000, 0, false},
    {"l4_vco_input_under_4mhz", ECoreKind::L4, [](CClockUnit& c) { PllL4(c, 8, 40, true); }, 4000000, 0, true},
    {"l4_output_over_80mhz", ECoreKind::L4, [](CClockUnit& c) { PllL4(c, 2, 22, true); }, 4000000, 0, true},
    {"l4_range2_at_72mhz", ECoreKind::L4,
     [](CClockUnit& c) {
         PllL4(c, 2, 18, true);
         c.Write(L4_APB1ENR1, PWREN);
         c.WritePowerControl(RANGE2);
     }, 72000000, 3, true},
    {"l4_range2_at_msi", ECoreKind::L4,
     [](CClockUnit& c) {
         c.Write(L4_APB1ENR1, PWREN);
         c.WritePowerControl(RANGE2);
     }, 4000000, 0, false},
    {"l4_pwr_untouched_without_its_clock", ECoreKind::L4,
     [](CClockUnit& c) {
         PllL4(c, 2, 18, true);
         c.WritePowerControl(RANGE2);
     }, 72000000, 4, false},
    {"g0_resets_to_hsi16", ECoreKind::G0, [](CClockUnit&) {}, 16000000, 0, false},
    {"g0_pll_64mhz", ECoreKind::G0, [](CClockUnit& c) { PllG0(c, 8, 1); }, 64000000, 2, false},
    {"g0_pllr_reserved_value", ECoreKind::G0, [](CClockUnit& c) { PllG0(c, 8, 0); }, 16000000, 0, true},
    {"g0_output_over_64mhz", ECoreKind::G0, [](CClockUnit& c) { PllG0(c, 9, 1); }, 16000000, 0, true},
    {"g0_range2_at_64mhz", ECoreKind::G0,
     [](CClockUnit& c) {
         PllG0(c, 8, 1);
         c.Write(G0_APBENR1, PWREN);
         c.WritePowerControl(RANGE2);
     }, 64000000, 1, true},
    {"g0_back_to_range1", ECoreKind::G0,
     [](CClockUnit& c) {
         c.Write(G0_APBENR1, PWREN);
         c.WritePowerControl(RANGE2);
         c.WritePowerControl(RANGE1);
         PllG0(c, 8, 1);
     }, 64000000, 2, false},
    // H7: HSI at 64 MHz from reset; its PLLs are not modelled, so a switch to one is a fault.
    {"h7_resets_to_hsi_64mhz", ECoreKind::H7, [](CClockUnit&) {}, 64000000, 1, false},
    {"h7_hsi_divided_by_4", ECoreKind::H7, [](CClockUnit& c) { c.Write(CR, H7_HSION | 2u << 3); }, 16000000, 0, false},
    {"h7_core_prescaler_by_2", ECoreKind::H7, [](CClockUnit& c) { c.Write(H7_D1CFGR, 8u << 8); }, 32000000, 0, false},
    {"h7_axi_prescaler_by_2_keeps_the_core", ECoreKind::H7, [](CClockUnit& c) { c.Write(H7_D1CFGR, 8u); }, 64000000, 0,
     false},
    {"h7_switch_to_pll1", ECoreKind::H7, [](CClockUnit& c) { c.Write(H7_CFGR, 3u); }, 64000000, 1, true},
    {"h7_pll1_started", ECoreKind::H7, [](CClockUnit& c) { c.Write(CR, c.Read(CR) | PLLON); }, 64000000, 1, true},
};

void PrintTo(const CClockCase& c, std::ostream* pOut)
{
    *pOut << c.pszWhat;
}

class ClockUnitModel : public testing::TestWithParam<CClockCase>
{
};

TEST_P(ClockUnitModel, RunsTheClockTheSiliconWould)
{
    const CClockCase& c = GetParam();
    std::unique_ptr<CClockUnit> pClock = MakeClockUnit(c.eKind);
    CClockUnit& clock = *pClock;
    c.steps(clock);
    EXPECT_EQ(clock.SysClockHz(), c.nSysClockHz);
    EXPECT_EQ(clock.WaitStatesNeeded(), c.nWaitStates);
    EXPECT_EQ(!clock.Faults().empty(), c.bFault) << (clock.Faults().empty() ? "" : clock.Faults().front());
}

INSTANTIATE_TEST_SUITE_P(Sequences, ClockUnitModel, testing::ValuesIn(g_cases),
                         [](const auto& info) { return std::string(info.param.pszWhat); });

// The H7's USART1 runs from its kernel clock: PCLK2 (after D2PPRE2) unless
// USART16SEL names another source; its enables sit in AHB4ENR and APB2ENR.
TEST(ClockUnitH7, ClocksUsart1FromTheSourceItNames)
{
    struct CCase { const char* pszWhat; uint32_t nD2Cfgr, nSel; uint32_t nUsartHz; };
    const CCase cases[] = {
        {"pclk2", 0, 0, 64000000},
        {"pclk2_by_2", 4u << 8, 0, 32000000},
        {"hsi_kernel_clock_past_the_prescaler", 4u << 8, 3u << 3, 64000000},
        {"csi", 0, 4u << 3, 4000000},
        {"pll2q_not_modelled", 0, 1u << 3, 0},
    };
    for (const CCase& c : cases) {
        std::unique_ptr<CClockUnit> pClock = MakeClockUnit(ECoreKind::H7);
        CClockUnit& clock = *pClock;
        clock.Write(H7_D2CFGR, c.nD2Cfgr);
        clock.Write(H7_D2CCIP2R, c.nSel);
        EXPECT_EQ(clock.UsartClockHz(), c.nUsartHz) << c.pszWhat;
    }
    std::unique_ptr<CClockUnit> pClock = MakeClockUnit(ECoreKind::H7);
    CClockUnit& clock = *pClock;
    EXPECT_FALSE(clock.UsartClockOn() || clock.GpioaClockOn());
    clock.Write(H7_APB2ENR, 1u << 14);
    clock.Write(H7_AHB4ENR, 1u << 1);
    EXPECT_FALSE(clock.UsartClockOn() || clock.GpioaClockOn()) << "the F1's and L4's bits are other units here";
    clock.Write(H7_APB2ENR, 1u << 4);
    clock.Write(H7_AHB4ENR, 1u);
    EXPECT_TRUE(clock.UsartClockOn() && clock.GpioaClockOn());
}
}
