#include "base/HexText.h"

#include <cstdio>

std::string HexText(const uint8_t* pData, size_t nLen)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string strHex;
    strHex.reserve(nLen * 2);
    for (size_t i = 0; i < nLen; ++i) {
        strHex += DIGITS[pData[i] >> 4];
        strHex += DIGITS[pData[i] & 0xF];
    }
    return strHex;
}

std::string HexWord(uint32_t n)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08X", n);
    return sz;
}
