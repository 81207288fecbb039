// The F1's and F4's USART1: SR, DR, BRR and CR1 (the same offsets on both:
// RM0008 27.6, RM0090 30.6).
#pragma once

#include "sim/UsartModel.h"

class CUsartModelF1 : public CUsartModel
{
public:
    CUsartModelF1(const CClockUnit& clock, std::function<bool()> pinsReady);

    uint32_t StatusOffset() const override { return 0x00; }
    uint32_t TransmitOffset() const override { return 0x04; }

private:
    uint32_t ReadRegister(uint32_t nOffset, int64_t nNowPicos) override;
    void WriteRegister(uint32_t nOffset, uint32_t nValue) override;
    uint32_t Enabled() const override { return m_nCr1 & (CR1_UE | CR1_TE | CR1_RE); }
    uint32_t Over8Baud(uint64_t nClock) const override;
};
