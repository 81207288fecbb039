#include "image/ImageFile.h"

#include "image/ImageCode.h"
#include "image/ImageFormat.h"
#include "image/OpenForReading.h"

#include <algorithm>
#include <cerrno>
#include <vector>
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
    m_nBaseAddress = IMAGE_DEFAULT_BASE;
    CFileHandle file(OpenForReading(strPath));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Result(EImageLoad::Unreadable);

    const uint64_t nLength = static_cast<uint64_t>(info.st_size);
    if (nLength > RECORD_FILE_LIMIT)
        return Result(EImageLoad::TooLarge);
    CImageLoadResult result = Read(file.Get(), nLength);
    if (result.eOutcome == EImageLoad::Loaded && bCode)
        result.wCode = m_wCode = ImageCode16(m_pBuffer.get(), static_cast<int32_t>(m_nSize));
    return result;
}

CImageLoadResult CImageFile::Read(int fd, uint64_t nLength)
{
    // A binary is read straight into the buffer; only a file too long for
    // it, which can still be a record file, takes memory of its own.
    std::vector<uint8_t> longFile;
    uint8_t* pFile = m_pBuffer.get();
    if (nLength >= IMAGE_BUFFER_SIZE) {
        longFile.resize(nLength + 1);
        pFile = longFile.data();
    }
    // One byte more than expected tells a file that grew while being read.
    if (ReadFully(fd, pFile, nLength + 1) != nLength)
        return Result(EImageLoad::Unreadable);

    if (DetectImageFormat(pFile, nLength) == EImageFormat::Binary) {
        if (nLength > IMAGE_SIZE_LIMIT)
            return Result(EImageLoad::TooLarge);
        m_nSize = static_cast<uint32_t>(nLength);
        return Result(EImageLoad::Loaded);
    }
    CFirmwareImage image(IMAGE_SIZE_LIMIT);
    CImageError error;
    if (!ReadImageFile(pFile, nLength, IMAGE_DEFAULT_BASE, image, error))
        return Result(error.eCode == EImageError::TooLarge ? EImageLoad::TooLarge : EImageLoad::Broken, error.Text());
    const std::vector<uint8_t> bytes = image.Flatten(0xFF);
    Assign(bytes.data(), static_cast<uint32_t>(bytes.size()), image.BaseAddress());
    return Result(EImageLoad::Loaded);
}

void CImageFile::Assign(const uint8_t* pData, uint32_t nLen, uint32_t nBase)
{
    std::copy_n(pData, nLen, m_pBuffer.get());
    m_nSize = nLen;
    m_nBaseAddress = nBase;
}
