#include "image/ImageFile.h"

#include "image/ImageCode.h"

#include <algorithm>
#include "image/OpenForReading.h"

#include <cerrno>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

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

CImageFile::CImageFile() : m_pBuffer(std::make_unique_for_overwrite<uint8_t[]>(IMAGE_BUFFER_SIZE)) {}

CImageLoadResult CImageFile::Load(const std::string& strPath, bool bCode)
{
    m_nSize = 0;
    CFileHandle file(OpenForReading(strPath));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Result(EImageLoad::Unreadable);

    const uint64_t nLength = static_cast<uint64_t>(info.st_size);
    if (nLength > IMAGE_SIZE_LIMIT)
        return Result(EImageLoad::TooLarge);
    // One byte more than expected tells a file that grew while being read.
    const size_t nGot = ReadFully(file.Get(), m_pBuffer.get(), nLength + 1);
    if (nGot != nLength)
        return Result(EImageLoad::Unreadable);
    m_nSize = static_cast<uint32_t>(nLength);
    if (bCode)
        m_wCode = ImageCode16(m_pBuffer.get(), static_cast<int32_t>(m_nSize));
    return Result(EImageLoad::Loaded);
}

void CImageFile::Assign(const uint8_t* pData, uint32_t nLen)
{
    std::copy_n(pData, nLen, m_pBuffer.get());
    m_nSize = nLen;
}
