// The image a job programs, loaded as the window shows it: unknown size and
// code first, then the facts, or the refusal with its reason as the
// status's note. A HEX or S-record file is programmed as the bytes it
// describes; a broken one, or one addressing outside the flash, is refused.
#pragma once

#include "image/ImageFile.h"
#include "job/JobView.h"

#include <string>

class CImageLoader
{
public:
    // Loads strPath and shows its size (and code with bCode); bReport also
    // reports a file that cannot be read.
    bool Load(const std::string& strPath, CJobView& view, bool bReport, bool bCode);

    CImageFile& Image() { return m_image; }
    const CImageFile& Image() const { return m_image; }
    const std::string& Path() const { return m_strPath; }
    // Why the last load refused its file, beyond the status text ("" when
    // it did not, or nothing more is known).
    const std::string& Refusal() const { return m_strRefusal; }
    // The status text of the last refusal reported ("" when none was).
    const std::string& RefusalText() const { return m_failure.strText; }

private:
    bool Take(CJobView& view, bool bReport, bool bCode);
    void ShowFacts(CJobView& view, bool bCode);
    bool Refuse(CJobView& view, const char* pszText);

    CImageFile m_image;
    std::string m_strPath;
    std::string m_strRefusal;
    CDownloadOutcome m_failure;     // the refusal as reported
};

// "크기: 16,384 바이트" and "코드: 3F2A", as the window shows an image.
std::string ImageSizeText(const CImageFile& image);
std::string ImageCodeText(const CImageFile& image);
