// Where a board's serial number may go in flash, checked before anything is
// erased: in the flash, outside the image, on a write unit of its own (a
// chip with ECC lines refuses a second write into a unit), and, where only
// the image's pages are erased, on a page the image does not cover: a later
// download of the image alone would erase it with them.
#pragma once

#include "chip/FlashLayout.h"

#include <cstdint>
#include <vector>

enum class ESerialPlace
{
    Fits,
    OutsideFlash,
    InsideImage,
    Unaligned,
    SharesWriteUnit,
    SharesPage,
};

class CSerialPlacement
{
public:
    // nWriteUnit: the bytes a Write Memory block is padded to (the chip's program unit).
    CSerialPlacement(const CFlashLayout& layout, uint32_t nWriteUnit) : m_layout(layout), m_nWriteUnit(nWriteUnit) {}

    // The serial's nSize bytes at nAddress beside the image's nImageSize bytes
    // at nImageBase; bImagePagesErased: the run erases the image's pages only.
    ESerialPlace Check(uint32_t nAddress, uint32_t nSize, uint32_t nImageBase, uint32_t nImageSize,
                       bool bImagePagesErased) const;
    // The pages the serial's write units lie in: erased with the image's so that it can be written again.
    std::vector<size_t> Pages(uint32_t nAddress, uint32_t nSize) const;

private:
    uint64_t UnitStart(uint64_t nAddress) const { return nAddress / m_nWriteUnit * m_nWriteUnit; }
    uint64_t UnitEnd(uint64_t nEnd) const { return (nEnd + m_nWriteUnit - 1) / m_nWriteUnit * m_nWriteUnit; }

    const CFlashLayout& m_layout;
    uint32_t m_nWriteUnit;
};

// The status text of a refusal: "시리얼 주소 정렬 오류!"; null for Fits.
const char* SerialPlaceText(ESerialPlace ePlace);
