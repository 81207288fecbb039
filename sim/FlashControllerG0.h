// The G0's flash controller (G0B1/C1): RM0444 3.3.6-3.3.8 and 3.7, the L4's
// registers and rules with two banks: PNB numbers bank 2's pages from 256,
// with BKER; MER1 and MER2 erase a bank each; BSY1 and CFGBSY while an
// operation runs.
#pragma once

#include "sim/FlashControllerL4.h"

class CFlashControllerG0 : public CFlashControllerL4
{
public:
    explicit CFlashControllerG0(CFlashArray flash);

private:
    uint32_t MassEraseBits() const override;
    void EraseMass() override;
    void ErasePageNamed() override;
};
