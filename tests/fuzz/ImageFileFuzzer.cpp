// The image loader on any bytes, as binary, Intel HEX or S-record: no crash,
// the format it reports is the one told by content, an image it accepts
// keeps within its limit and holds the bytes it says it holds, and a record
// file's UTF-16 copy reads as the file itself, refusal and line included.
#include "image/ImageFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t LIMIT = 1 << 20;
constexpr uint32_t BINARY_BASE = 0x08000000;

void Check(bool bTrue)
{
    if (!bTrue)
        std::abort();
}

// With its BOM, low byte first: each byte one character.
std::vector<uint8_t> Utf16Copy(const uint8_t* pData, size_t nSize)
{
    std::vector<uint8_t> copy = {0xFF, 0xFE};
    for (size_t i = 0; i < nSize; ++i)
        copy.insert(copy.end(), {pData[i], 0});
    return copy;
}

// Where the copy reads as a record file, the bytes themselves were one:
// both read alike.
void CheckUtf16Copy(const uint8_t* pData, size_t nSize, bool bOk, EImageFormat eFormat, const CImageError& error,
                    const CFirmwareImage& image)
{
    const std::vector<uint8_t> copy = Utf16Copy(pData, nSize);
    CFirmwareImage copyImage(LIMIT);
    CImageError copyError;
    EImageFormat eCopyFormat = EImageFormat::Binary;
    const bool bCopyOk = ReadImageFile(copy.data(), copy.size(), BINARY_BASE, copyImage, copyError, &eCopyFormat);
    if (eCopyFormat == EImageFormat::Binary)
        return;
    Check(eCopyFormat == eFormat && bCopyOk == bOk);
    Check(copyError.eCode == error.eCode && copyError.nLine == error.nLine && copyError.nAddress == error.nAddress);
    Check(copyImage.BaseAddress() == image.BaseAddress() && copyImage.Flatten() == image.Flatten());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CFirmwareImage image(LIMIT);
    CImageError error;
    EImageFormat eFormat = EImageFormat::Binary;
    const bool bOk = ReadImageFile(pData, nSize, BINARY_BASE, image, error, &eFormat);
    // A BOM of its own would be a character of the copy, not a BOM.
    const bool bBom = nSize >= 2 && (pData[0] == 0xEF || pData[0] == 0xFF || pData[0] == 0xFE);
    if (eFormat != EImageFormat::Binary && !bBom)
        CheckUtf16Copy(pData, nSize, bOk, eFormat, error, image);
    if (!bOk)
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
