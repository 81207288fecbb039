#include "job/ImageLoader.h"

#include "image/ImageCode.h"
#include "chip/BootloaderProtocol.h"

#include <cstdio>

namespace {

const char* const OPEN_FAILED_TEXT = "파일을 열 수 없습니다!";
const char* const TOO_LARGE_TEXT = "파일 크기가 1MB 를 넘습니다!";
const char* const OUTSIDE_FLASH_TEXT = "플래시 영역 밖의 주소입니다!";

// The widest flash an image may address before the chip is known; the
// chip's own flash size narrows it once the chip has said who it is.
constexpr uint64_t FLASH_WINDOW_END = uint64_t{FLASH_START} + IMAGE_SIZE_LIMIT;

static_assert(IMAGE_DEFAULT_BASE == FLASH_START, "a binary lands at the start of the flash");

std::string OutsideFlashReason(uint32_t nBase, uint32_t nSize)
{
    char szText[96];
    std::snprintf(szText, sizeof szText, "이미지 0x%08X-0x%08X, 플래시 0x%08X-0x%08X", nBase,
                  static_cast<unsigned>(nBase + nSize - 1), FLASH_START, static_cast<unsigned>(FLASH_WINDOW_END - 1));
    return szText;
}

} // namespace

bool CImageLoader::Load(const std::string& strPath, CJobView& view, bool bReport, bool bCode)
{
    m_strPath = strPath;
    m_strRefusal.clear();
    m_failure = CDownloadOutcome{};
    view.ShowImageSize("크기: ???");
    view.ShowImageCode("코드: ???");

    const CImageLoadResult result = m_image.Load(strPath, bCode);
    m_strRefusal = result.strReason;
    switch (result.eOutcome) {
    case EImageLoad::Loaded:
        return Take(view, bReport, bCode);
    case EImageLoad::TooLarge:
        return Refuse(view, TOO_LARGE_TEXT);
    case EImageLoad::Unreadable:
    case EImageLoad::Broken:
        break;
    }
    // A file that could not be read whole, or whose records are broken, is
    // no image at all; it is never taken for a binary.
    return bReport ? Refuse(view, OPEN_FAILED_TEXT) : false;
}

bool CImageLoader::Take(CJobView& view, bool bReport, bool bCode)
{
    // A chip booting from its flash shows it at 0 too: a file made from a
    // binary, and every S19 or S28 file (their addresses stop at 16 and 24
    // bits), places the image there.
    if (uint64_t{m_image.BaseAddress()} + m_image.Size() <= IMAGE_SIZE_LIMIT)
        m_image.MoveTo(FLASH_START + m_image.BaseAddress());
    const uint32_t nBase = m_image.BaseAddress();
    const uint32_t nSize = m_image.Size();
    if (nBase < FLASH_START || nBase + uint64_t{nSize} > FLASH_WINDOW_END) {
        m_strRefusal = OutsideFlashReason(nBase, nSize);
        m_image.Assign(nullptr, 0);
        return bReport ? Refuse(view, OUTSIDE_FLASH_TEXT) : false;
    }
    ShowFacts(view, bCode);
    view.ClearReason();
    return true;
}

bool CImageLoader::Refuse(CJobView& view, const char* pszText)
{
    view.ReportFailure(m_failure, pszText, m_strRefusal);
    return false;
}

void CImageLoader::ShowFacts(CJobView& view, bool bCode)
{
    view.ShowImageSize(ImageSizeText(m_image));
    if (bCode)
        view.ShowImageCode(ImageCodeText(m_image));
}

std::string ImageSizeText(const CImageFile& image)
{
    return "크기: " + FormatThousands(static_cast<int32_t>(image.Size())) + " 바이트";
}

std::string ImageCodeText(const CImageFile& image)
{
    char szText[16];
    std::snprintf(szText, sizeof szText, "코드: %04X", static_cast<unsigned>(image.Code()));
    return szText;
}
