#include "image/ImageCode.h"

#include <array>

namespace {

// CRC-16/KERMIT: polynomial 0x1021 processed bit-reversed.
constexpr uint16_t CODE_POLY_REFLECTED = 0x8408;

constexpr std::array<uint16_t, 256> MakeCodeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned nByte = 0; nByte < 256; ++nByte) {
        uint16_t crc = static_cast<uint16_t>(nByte);
        for (int nBit = 0; nBit < 8; ++nBit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ CODE_POLY_REFLECTED) : static_cast<uint16_t>(crc >> 1);
        table[nByte] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> g_codeTable = MakeCodeTable();

static_assert(g_codeTable[0] == 0x0000 && g_codeTable[1] == 0x1189 && g_codeTable[2] == 0x2312 &&
              g_codeTable[3] == 0x329B);

} // namespace

uint16_t ImageCode16(const uint8_t* pData, int32_t nLen)
{
    uint16_t crc = 0;
    for (int32_t i = 0; i < nLen; ++i)
        crc = static_cast<uint16_t>(g_codeTable[(crc ^ pData[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

std::string FormatThousands(int32_t nValue)
{
    const std::string strDecimal = std::to_string(nValue);
    std::string strResult;
    size_t nFirstDigit = 0;
    if (strDecimal[0] == '-') {
        strResult += '-';
        nFirstDigit = 1;
    }
    for (size_t i = nFirstDigit; i < strDecimal.size(); ++i) {
        strResult += strDecimal[i];
        const size_t nStillToCome = strDecimal.size() - i - 1;
        if (nStillToCome > 0 && nStillToCome % 3 == 0)
            strResult += ',';
    }
    return strResult;
}
