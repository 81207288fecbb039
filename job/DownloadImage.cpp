// Loading the image as the window shows it: unknown size and code first,
// then the facts or the refusal.
#include "job/DownloadJob.h"

#include "image/ImageCode.h"

#include <cstdio>

namespace {

const char* const OPEN_FAILED_TEXT = "파일을 열 수 없습니다!";
const char* const TOO_LARGE_TEXT = "파일 크기가 1MB 를 넘습니다!";

} // namespace

bool CDownloadJob::LoadImage(const std::string& strPath, bool bReport, bool bCode)
{
    m_strImagePath = strPath;
    ShowText(m_nSizeId, "크기: ???");
    ShowText(m_nCodeId, "코드: ???");

    switch (m_image.Load(strPath, bCode).eOutcome) {
    case EImageLoad::Loaded:
        ShowImageFacts(bCode);
        return true;
    case EImageLoad::TooLarge:
        ReportFailure(TOO_LARGE_TEXT);
        return false;
    case EImageLoad::Unreadable:
        break;
    }
    // A file that could not be read whole is no image at all.
    if (bReport)
        ReportFailure(OPEN_FAILED_TEXT);
    return false;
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
