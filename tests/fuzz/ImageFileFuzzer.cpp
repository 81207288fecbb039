// The image loader on any bytes, as binary, Intel HEX or S-record: no crash,
// the format it reports is the one told by content, and an image it accepts
// keeps within its limit and holds the bytes it says it holds.
#include "image/ImageFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t LIMIT = 1 << 20;
constexpr uint32_t BINARY_BASE = 0x08000000;

void Check(bool bTrue)
{
    if (!bTrue)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CFirmwareImage image(LIMIT);
    CImageError error;
    EImageFormat eFormat = EImageFormat::Binary;
    if (!ReadImageFile(pData, nSize, BINARY_BASE, image, error, &eFormat))
        return 0;
    Check(eFormat == DetectImageFormat(pData, nSize));
    Check(image.Span() <= LIMIT);
    Check(image.DefinedBytes() <= image.Span() || image.Empty());
    size_t nInSegments = 0;
    for (const auto& [nStart, bytes] : image.Segments()) {
        Check(!bytes.empty() && image.Defined(nStart) && image.Defined(nStart + static_cast<uint32_t>(bytes.size()) - 1));
        nInSegments += bytes.size();
    }
    Check(nInSegments == image.DefinedBytes());
    if (eFormat == EImageFormat::Binary && nSize > 0) {
        // A binary is the file itself, at the base.
        const std::vector<uint8_t> flat = image.Flatten();
        Check(image.BaseAddress() == BINARY_BASE && flat.size() == nSize && std::memcmp(flat.data(), pData, nSize) == 0);
    }
    return 0;
}
