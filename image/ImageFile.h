// The image to download: a file read whole and turned into the bytes it
// describes (a raw binary as it is, an Intel HEX or S-record file as its
// records say, gaps filled with 0xFF), held in a buffer of fixed size with
// the address they start at, their length and their 16-bit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

constexpr uint32_t IMAGE_BUFFER_SIZE = 0x200000;
constexpr uint32_t IMAGE_SIZE_LIMIT = 0x100000;     // 1 MiB, as the refusal text says
constexpr uint32_t IMAGE_DEFAULT_BASE = 0x08000000; // where a raw binary goes: the start of the flash
// A record file spells each byte as two digits and adds its own addresses
// and checksums: a 1 MiB image takes about three times that in text.
constexpr uint32_t RECORD_FILE_LIMIT = 8 * IMAGE_SIZE_LIMIT;

enum class EImageLoad
{
    Loaded,
    Unreadable,     // missing, not a regular file, or not read whole
    TooLarge,       // over IMAGE_SIZE_LIMIT, or addresses spanning more
    Broken,         // a HEX or S-record file with a broken record
};

struct CImageLoadResult
{
    EImageLoad eOutcome = EImageLoad::Unreadable;
    uint32_t nSize = 0;
    uint16_t wCode = 0;     // the code computed last (kept when not asked for)
    std::string strReason;  // why a record file was refused, e.g. "HEX 파일 오류 (2행): 체크섬 오류!"
};

class CImageFile
{
public:
    CImageFile();

    // Reads strPath and keeps the bytes it describes; bCode computes their
    // code too. A file that is refused leaves the image empty.
    CImageLoadResult Load(const std::string& strPath, bool bCode);
    // An image from memory at nBase, nLen <= IMAGE_BUFFER_SIZE.
    void Assign(const uint8_t* pData, uint32_t nLen, uint32_t nBase = IMAGE_DEFAULT_BASE);

    const uint8_t* Data() const { return m_pBuffer.get(); }
    uint32_t Size() const { return m_nSize; }
    uint16_t Code() const { return m_wCode; }
    // The address of the image's first byte: [BaseAddress(), BaseAddress() + Size()).
    uint32_t BaseAddress() const { return m_nBaseAddress; }
    void MoveTo(uint32_t nBase) { m_nBaseAddress = nBase; }
    // The whole buffer, IMAGE_BUFFER_SIZE bytes.
    uint8_t* Buffer() { return m_pBuffer.get(); }

private:
    CImageLoadResult Read(int fd, uint64_t nLength);
    CImageLoadResult Result(EImageLoad eOutcome, std::string strReason = {}) const
    {
        return {eOutcome, m_nSize, m_wCode, std::move(strReason)};
    }

    std::unique_ptr<uint8_t[]> m_pBuffer;
    uint32_t m_nSize = 0;
    uint32_t m_nBaseAddress = IMAGE_DEFAULT_BASE;
    uint16_t m_wCode = 0;
};
