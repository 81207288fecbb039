// The flash controller model of a family whose core is modelled.
#pragma once

#include "sim/ChipFamily.h"
#include "sim/CoreKind.h"
#include "sim/FlashController.h"
#include "sim/FlashMemory.h"

#include <memory>
#include <vector>

// protectedPages: per page (sector), whether it is write protected.
std::unique_ptr<CFlashController> MakeFlashController(ECoreKind eKind, const CChipFamily& family, CFlashMemory& flash,
                                                      std::vector<bool> protectedPages);
