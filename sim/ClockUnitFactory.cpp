#include "sim/ClockUnitFactory.h"

#include "sim/ClockUnitF1.h"
#include "sim/ClockUnitF4.h"
#include "sim/ClockUnitG0.h"
#include "sim/ClockUnitH7.h"
#include "sim/ClockUnitL4.h"

std::unique_ptr<CClockUnit> MakeClockUnit(ECoreKind eKind)
{
    switch (eKind) {
    case ECoreKind::F1: return std::make_unique<CClockUnitF1>();
    case ECoreKind::F4: return std::make_unique<CClockUnitF4>();
    case ECoreKind::L4: return std::make_unique<CClockUnitL4>();
    case ECoreKind::G0: return std::make_unique<CClockUnitG0>();
    case ECoreKind::H7: break;
    }
    return std::make_unique<CClockUnitH7>();
}
