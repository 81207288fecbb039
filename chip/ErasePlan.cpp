// A chip whose bootloader lists Erase (0x43) gets the global erase with the
// wait it always had. One that lists only Extended Erase (0x44) gets the
// image's pages, or the whole flash when asked: mass erase where the line's
// bootloader has one, each bank where the part has two, every page where it
// has neither. A chip the table does not know has no known layout, so only
// a mass erase is safe on it.
#include "chip/ErasePlan.h"

#include "chip/BootloaderProtocol.h"
#include "chip/FlashLayout.h"

#include <algorithm>
#include <numeric>

namespace
{
// The longest mass erase of any line in the table: the wait for a chip
// whose line is not known.
uint32_t LongestMassEraseMs()
{
    uint32_t nMs = 0;
    for (const CDeviceInfo& device : AllDevices())
        nMs = std::max(nMs, device.nMassEraseMaxMs);
    return ERASE_ANSWER_MS + nMs;
}

CErasePlan WholeFlash(const CFlashLayout& layout)
{
    if (layout.Device().DualBank(layout.FlashSize()))
        return {EEraseKind::Banks, {ERASE_BANK1, ERASE_BANK2}, layout.MassEraseBudgetMs()};
    if (layout.Device().HasMassErase())
        return {EEraseKind::Mass, {}, layout.MassEraseBudgetMs()};
    std::vector<size_t> all(layout.Sectors().size());
    std::iota(all.begin(), all.end(), size_t{0});
    return PlanPageErase(layout, all);
}
}

CErasePlan PlanErase(const CChipFacts& chip, uint32_t nBase, uint32_t nLength, bool bAll)
{
    if (chip.Lists(COMMAND_ERASE))
        return {EEraseKind::Global, {}, 0};
    if (!chip.Lists(COMMAND_EXTENDED_ERASE))
        return {};
    if (!chip.Known())
        return {EEraseKind::Mass, {}, LongestMassEraseMs()};
    const CFlashLayout layout(*chip.pDevice, chip.nFlashSize);
    if (bAll)
        return WholeFlash(layout);
    return PlanPageErase(layout, layout.Covering(nBase, nLength));
}

CErasePlan PlanPageErase(const CFlashLayout& layout, const std::vector<size_t>& pages)
{
    CErasePlan plan{EEraseKind::Pages, layout.EraseCodes(pages), layout.EraseBudgetMs(pages)};
    if (!layout.Device().bBank2PagesAlone)
        return plan;
    plan.codes.clear();
    for (size_t i : pages) {
        const CFlashSector& sector = layout.Sectors().at(i);
        (sector.nBank == 2 ? plan.codesAlone : plan.codes).push_back(sector.wEraseCode);
    }
    return plan;
}
