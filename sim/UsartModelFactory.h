// The USART1 model of a family whose core is modelled.
#pragma once

#include "sim/ClockUnit.h"
#include "sim/CoreKind.h"
#include "sim/UsartModel.h"

#include <functional>
#include <memory>

// pinsReady: whether PA9 and PA10 are given to the USART.
std::unique_ptr<CUsartModel> MakeUsartModel(ECoreKind eKind, const CClockUnit& clock, std::function<bool()> pinsReady);
