// The L4's USART1, the later layout the G0's and H7's share (RM0394 38.8):
// CR1 at 0x00, BRR at 0x0C (written only while UE is off), ISR 0x1C, ICR
// 0x20, RDR 0x24, TDR 0x28; a framing or noise error stays flagged in ISR
// until cleared through ICR, whatever is read meanwhile.
#pragma once

#include "sim/UsartModel.h"

class CUsartModelL4 : public CUsartModel
{
public:
    CUsartModelL4(const CClockUnit& clock, std::function<bool()> pinsReady);

    uint32_t StatusOffset() const override { return 0x1C; }
    uint32_t TransmitOffset() const override { return 0x28; }

private:
    uint32_t ReadRegister(uint32_t nOffset, int64_t nNowPicos) override;
    void WriteRegister(uint32_t nOffset, uint32_t nValue) override;
    uint32_t Enabled() const override;
    uint32_t Over8Baud(uint64_t nClock) const override;
    // A broken byte raises FE once, when it is seen first.
    void FlagErrors(CRxByte& byte);

    uint32_t m_nErrors = 0;         // FE, NF flagged until ICR clears them
};
