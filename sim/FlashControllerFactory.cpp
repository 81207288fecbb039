#include "sim/FlashControllerFactory.h"

#include "sim/FlashControllerF1.h"
#include "sim/FlashControllerF4.h"
#include "sim/FlashControllerG0.h"
#include "sim/FlashControllerH7.h"
#include "sim/FlashControllerL4.h"

std::unique_ptr<CFlashController> MakeFlashController(ECoreKind eKind, const CChipFamily& family, CFlashMemory& flash,
                                                      std::vector<bool> protectedPages)
{
    CFlashArray array(family, flash, std::move(protectedPages));
    switch (eKind) {
    case ECoreKind::F1: return std::make_unique<CFlashControllerF1>(std::move(array));
    case ECoreKind::F4: return std::make_unique<CFlashControllerF4>(std::move(array));
    case ECoreKind::L4: return std::make_unique<CFlashControllerL4>(std::move(array));
    case ECoreKind::G0: return std::make_unique<CFlashControllerG0>(std::move(array));
    case ECoreKind::H7: break;
    }
    return std::make_unique<CFlashControllerH7>(std::move(array));
}
