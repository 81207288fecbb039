#include "chip/SerialPlacement.h"

#include <algorithm>

namespace
{
bool Overlap(uint64_t nFrom1, uint64_t nTo1, uint64_t nFrom2, uint64_t nTo2)
{
    return nFrom1 < nTo2 && nFrom2 < nTo1;
}
}

ESerialPlace CSerialPlacement::Check(uint32_t nAddress, uint32_t nSize, uint32_t nImageBase, uint32_t nImageSize,
                                     bool bImagePagesErased) const
{
    const uint64_t nEnd = uint64_t{nAddress} + nSize;
    const uint64_t nImageEnd = uint64_t{nImageBase} + nImageSize;
    // Its padding too: the unit is written whole.
    const uint32_t nPadded = static_cast<uint32_t>(UnitEnd(nEnd) - nAddress);
    if (nSize == 0 || !m_layout.Fits(nAddress, nSize) || !m_layout.Fits(nAddress, nPadded))
        return ESerialPlace::OutsideFlash;
    if (Overlap(nAddress, nEnd, nImageBase, nImageEnd))
        return ESerialPlace::InsideImage;
    // Both as the units they are written in, padded with 0xFF.
    if (nImageSize > 0 && Overlap(UnitStart(nAddress), UnitEnd(nEnd), UnitStart(nImageBase), UnitEnd(nImageEnd)))
        return ESerialPlace::SharesWriteUnit;
    if (nAddress % m_nWriteUnit != 0)
        return ESerialPlace::Unaligned;
    if (bImagePagesErased && nImageSize > 0) {
        const std::vector<size_t> image = m_layout.Covering(nImageBase, nImageSize);
        for (size_t nPage : Pages(nAddress, nSize)) {
            if (std::find(image.begin(), image.end(), nPage) != image.end())
                return ESerialPlace::SharesPage;
        }
    }
    return ESerialPlace::Fits;
}

std::vector<size_t> CSerialPlacement::Pages(uint32_t nAddress, uint32_t nSize) const
{
    return m_layout.Covering(nAddress, static_cast<uint32_t>(UnitEnd(uint64_t{nAddress} + nSize) - nAddress));
}

const char* SerialPlaceText(ESerialPlace ePlace)
{
    switch (ePlace) {
    case ESerialPlace::OutsideFlash:
        return "시리얼 주소가 플래시 밖입니다!";
    case ESerialPlace::InsideImage:
        return "시리얼 주소가 이미지 안입니다!";
    case ESerialPlace::Unaligned:
        return "시리얼 주소 정렬 오류!";
    case ESerialPlace::SharesWriteUnit:
        return "시리얼이 이미지와 같은 쓰기 단위에 있습니다!";
    case ESerialPlace::SharesPage:
        return "시리얼이 이미지와 같은 페이지에 있습니다!";
    case ESerialPlace::Fits:
        break;
    }
    return nullptr;
}
