#include "image/TextCharacters.h"

#include <algorithm>

uint32_t CTextCharacters::operator[](size_t nIndex) const
{
    if (m_eEncoding == ETextEncoding::Bytes)
        return m_pData[nIndex];
    const size_t nAt = nIndex * 2;
    if (nAt + 1 >= m_nSize)
        return NOT_A_CHARACTER;
    const uint32_t nFirst = m_pData[nAt];
    const uint32_t nSecond = m_pData[nAt + 1];
    return m_eEncoding == ETextEncoding::Utf16Le ? nFirst | nSecond << 8 : nFirst << 8 | nSecond;
}

std::vector<uint8_t> CTextCharacters::Narrowed() const
{
    std::vector<uint8_t> bytes(Size());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::min<uint32_t>((*this)[i], 0xFF));
    return bytes;
}
