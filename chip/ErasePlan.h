// Which erase a chip gets before an image is written, and how long its
// acknowledge may take: worked out from what the chip said of itself, the
// image's range and whether the whole flash was asked for.
#pragma once

#include "chip/ChipFacts.h"
#include "chip/FlashLayout.h"

#include <cstdint>
#include <vector>

enum class EEraseKind
{
    Global,     // Erase (0x43) FF: the chip's own whole-flash erase, as the F1 line has it
    Pages,      // Extended Erase of the page or sector codes listed
    Mass,       // Extended Erase FFFF
    Banks,      // Extended Erase of each bank code listed (FFFE, FFFD), one command each
    None,       // the chip cannot be erased safely: refuse
};

struct CErasePlan
{
    EEraseKind eKind = EEraseKind::None;
    std::vector<uint16_t> codes;    // Pages: page codes; Banks: bank codes
    uint32_t nWaitMs = 0;           // per command; 0 is one ordinary read (the F1's global erase)
    std::vector<uint16_t> codesAlone = {}; // Pages: codes sent one per command, after codes
};

// nBase, nLength: the image's bytes; the caller has checked that a known
// chip's flash holds them. bAll: the whole flash rather than the image's pages.
CErasePlan PlanErase(const CChipFacts& chip, uint32_t nBase, uint32_t nLength, bool bAll);
// Extended Erase of the layout's pages at those indices, with their budget.
CErasePlan PlanPageErase(const CFlashLayout& layout, const std::vector<size_t>& pages);
