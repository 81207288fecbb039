// The clock unit model of a family whose core is modelled.
#pragma once

#include "sim/ClockUnit.h"
#include "sim/CoreKind.h"

#include <memory>

std::unique_ptr<CClockUnit> MakeClockUnit(ECoreKind eKind);
