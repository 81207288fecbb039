#include "job/DownloadJob.h"

#include "image/ImageCode.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include "app/TextCodingWin32.h"
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

const char* const OPEN_FAILED_TEXT = "파일을 열 수 없습니다!";
const char* const TOO_LARGE_TEXT = "파일 크기가 1MB 를 넘습니다!";

// Reads until nCount bytes came, the file ended or reading failed.
size_t ReadFully(int fd, uint8_t* pBuffer, size_t nCount)
{
    size_t nGot = 0;
    while (nGot < nCount) {
        const ssize_t n = ::read(fd, pBuffer + nGot, nCount - nGot);
        if (n > 0)
            nGot += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return nGot;
}

int OpenForReading(const std::string& strPath)
{
#ifdef _WIN32
    // The path is UTF-8; the narrow C library would take it as ANSI.
    return ::_wopen(Utf8ToWide(strPath).c_str(), _O_RDONLY | _O_BINARY);
#else
    // Non-blocking, so a fifo or device picked by mistake cannot hang the window.
    return ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
}

class CFileHandle
{
public:
    explicit CFileHandle(int fd) : m_fd(fd) {}
    ~CFileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool CDownloadJob::LoadImage(bool bReport, bool bCode)
{
    ShowText(m_nSizeId, "크기: ???");
    ShowText(m_nCodeId, "코드: ???");

    CFileHandle file(OpenForReading(m_strPath));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return FailLoad(bReport);

    const uint64_t nLength = static_cast<uint64_t>(info.st_size);
    if (nLength > IMAGE_SIZE_LIMIT) {
        m_nImageLen = 0;
        ReportFailure(TOO_LARGE_TEXT);
        return false;
    }
    // One byte more than expected tells a file that grew while being read.
    const size_t nGot = ReadFully(file.Get(), m_pImage.get(), nLength + 1);
    if (nGot != nLength)
        return FailLoad(bReport);
    m_nImageLen = static_cast<uint32_t>(nLength);

    if (bCode)
        m_wCode = ImageCode16(m_pImage.get(), static_cast<int32_t>(m_nImageLen));
    ShowImageFacts(bCode);
    return true;
}

bool CDownloadJob::FailLoad(bool bReport)
{
    // A file that could not be read whole is no image at all.
    m_nImageLen = 0;
    if (bReport)
        ReportFailure(OPEN_FAILED_TEXT);
    return false;
}

void CDownloadJob::ShowImageFacts(bool bCode)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, "크기: %s 바이트", FormatThousands(static_cast<int32_t>(m_nImageLen)).c_str());
    ShowText(m_nSizeId, szText);
    if (bCode) {
        std::snprintf(szText, sizeof szText, "코드: %04X", static_cast<unsigned>(m_wCode));
        ShowText(m_nCodeId, szText);
    }
}
