// The image to download: a file read whole into a buffer of fixed size,
// its length and its 16-bit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

constexpr uint32_t IMAGE_BUFFER_SIZE = 0x200000;
constexpr uint32_t IMAGE_SIZE_LIMIT = 0x100000;     // 1 MiB, as the refusal text says
constexpr uint32_t IMAGE_DEFAULT_BASE = 0x08000000; // where a raw binary goes: the start of the flash

enum class EImageLoad
{
    Loaded,
    Unreadable,     // missing, not a regular file, or not read whole
    TooLarge,       // over IMAGE_SIZE_LIMIT
};

struct CImageLoadResult
{
    EImageLoad eOutcome = EImageLoad::Unreadable;
    uint32_t nSize = 0;
    uint16_t wCode = 0;     // the code computed last (kept when not asked for)
};

class CImageFile
{
public:
    CImageFile();

    // Reads strPath into the buffer; bCode computes its code too. A file
    // that is refused leaves the image empty.
    CImageLoadResult Load(const std::string& strPath, bool bCode);
    // An image from memory, nLen <= IMAGE_BUFFER_SIZE.
    void Assign(const uint8_t* pData, uint32_t nLen);

    const uint8_t* Data() const { return m_pBuffer.get(); }
    uint32_t Size() const { return m_nSize; }
    uint16_t Code() const { return m_wCode; }
    // The address of the image's first byte: [BaseAddress(), BaseAddress() + Size()).
    uint32_t BaseAddress() const { return m_nBaseAddress; }
    // The whole buffer, IMAGE_BUFFER_SIZE bytes.
    uint8_t* Buffer() { return m_pBuffer.get(); }

private:
    CImageLoadResult Result(EImageLoad eOutcome) const { return {eOutcome, m_nSize, m_wCode}; }

    std::unique_ptr<uint8_t[]> m_pBuffer;
    uint32_t m_nSize = 0;
    uint16_t m_wCode = 0;
    uint32_t m_nBaseAddress = IMAGE_DEFAULT_BASE;
};
