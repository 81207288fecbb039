#include "base/HexText.h"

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
