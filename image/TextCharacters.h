// A file's bytes read as characters of an encoding: a byte each, or two
// bytes each in UTF-16 (low byte first or high byte first). Only what
// telling and reading record files needs: no surrogates, no UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class ETextEncoding
{
    Bytes,
    Utf16Le,
    Utf16Be,
};

class CTextCharacters
{
public:
    CTextCharacters(const uint8_t* pData, size_t nSize, ETextEncoding eEncoding)
        : m_pData(pData), m_nSize(pData ? nSize : 0), m_eEncoding(eEncoding)
    {
    }

    size_t Size() const { return m_eEncoding == ETextEncoding::Bytes ? m_nSize : (m_nSize + 1) / 2; }
    // An odd byte left at the end of UTF-16 is NOT_A_CHARACTER.
    uint32_t operator[](size_t nIndex) const;
    // One byte a character; one above 0xFF becomes 0xFF, which is no more
    // text than it was.
    std::vector<uint8_t> Narrowed() const;

    static constexpr uint32_t NOT_A_CHARACTER = 0xFFFF;

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    ETextEncoding m_eEncoding;
};
