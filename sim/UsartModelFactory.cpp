#include "sim/UsartModelFactory.h"

#include "sim/UsartModelF1.h"
#include "sim/UsartModelL4.h"

std::unique_ptr<CUsartModel> MakeUsartModel(ECoreKind eKind, const CClockUnit& clock, std::function<bool()> pinsReady)
{
    if (eKind == ECoreKind::F1 || eKind == ECoreKind::F4)
        return std::make_unique<CUsartModelF1>(clock, std::move(pinsReady));
    return std::make_unique<CUsartModelL4>(clock, std::move(pinsReady));
}
