// Loading the image as the window shows it: unknown size and code first,
// then the facts or the refusal, with its reason as the status's note.
#include "job/DownloadJob.h"

#include "image/ImageCode.h"
#include "link/BootloaderProtocol.h"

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

bool CDownloadJob::LoadImage(const std::string& strPath, bool bReport, bool bCode)
{
    m_strImagePath = strPath;
    m_strImageRefusal.clear();
    ShowText(m_nSizeId, "크기: ???");
    ShowText(m_nCodeId, "코드: ???");

    const CImageLoadResult result = m_image.Load(strPath, bCode);
    m_strImageRefusal = result.strReason;
    switch (result.eOutcome) {
    case EImageLoad::Loaded:
        return TakeImage(bReport, bCode);
    case EImageLoad::TooLarge:
        ReportFailure(TOO_LARGE_TEXT, m_strImageRefusal);
        return false;
    case EImageLoad::Unreadable:
    case EImageLoad::Broken:
        break;
    }
    // A file that could not be read whole, or whose records are broken, is
    // no image at all; it is never taken for a binary.
    if (bReport)
        ReportFailure(OPEN_FAILED_TEXT, m_strImageRefusal);
    return false;
}

bool CDownloadJob::TakeImage(bool bReport, bool bCode)
{
    // A chip booting from its flash shows it at 0 too: a file made from a
    // binary, and every S19 or S28 file (their addresses stop at 16 and 24
    // bits), places the image there.
    if (uint64_t{m_image.BaseAddress()} + m_image.Size() <= IMAGE_SIZE_LIMIT)
        m_image.MoveTo(FLASH_START + m_image.BaseAddress());
    const uint32_t nBase = m_image.BaseAddress();
    const uint32_t nSize = m_image.Size();
    if (nBase < FLASH_START || nBase + uint64_t{nSize} > FLASH_WINDOW_END) {
        m_strImageRefusal = OutsideFlashReason(nBase, nSize);
        m_image.Assign(nullptr, 0);
        if (bReport)
            ReportFailure(OUTSIDE_FLASH_TEXT, m_strImageRefusal);
        return false;
    }
    ShowImageFacts(bCode);
    ClearTip();
    return true;
}

void CDownloadJob::ShowImageFacts(bool bCode)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, "크기: %s 바이트", FormatThousands(static_cast<int32_t>(m_image.Size())).c_str());
    ShowText(m_nSizeId, szText);
    if (bCode) {
        std::snprintf(szText, sizeof szText, "코드: %04X", static_cast<unsigned>(m_image.Code()));
        ShowText(m_nCodeId, szText);
    }
}
