#include "RecordWriter.h"

#include <algorithm>
#include <cstdio>

namespace
{
std::string Hex2(unsigned nValue)
{
    char sz[3];
    std::snprintf(sz, sizeof sz, "%02X", nValue & 0xFF);
    return sz;
}

// Two digits a byte, and the sum of the bytes.
std::string Digits(const std::vector<uint8_t>& bytes, unsigned& nSum)
{
    std::string strDigits;
    nSum = 0;
    for (uint8_t nByte : bytes) {
        strDigits += Hex2(nByte);
        nSum += nByte;
    }
    return strDigits;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& data, size_t nAt, size_t nPerLine)
{
    const auto itStart = data.begin() + static_cast<std::ptrdiff_t>(nAt);
    return {itStart, itStart + static_cast<std::ptrdiff_t>(std::min(nPerLine, data.size() - nAt))};
}
}

std::string HexRecord(unsigned nType, unsigned nOffset, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(nOffset >> 8),
                                  static_cast<uint8_t>(nOffset), static_cast<uint8_t>(nType)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned nSum;
    const std::string strDigits = Digits(bytes, nSum);
    return ":" + strDigits + Hex2(0x100 - (nSum & 0xFF)) + "\n";
}

std::string SRecord(unsigned nType, uint32_t nAddress, const std::vector<uint8_t>& data)
{
    const unsigned nAddressBytes = (nType == 2 || nType == 6 || nType == 8) ? 3 : (nType == 3 || nType == 7) ? 4 : 2;
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(nAddressBytes + data.size() + 1)};
    for (unsigned i = nAddressBytes; i-- > 0;)
        bytes.push_back(static_cast<uint8_t>(nAddress >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned nSum;
    const std::string strDigits = Digits(bytes, nSum);
    return "S" + std::to_string(nType) + strDigits + Hex2(~nSum) + "\n";
}

std::string HexFile(const CSegments& segments, size_t nPerLine)
{
    std::string strFile;
    uint32_t nUpper = 0;
    for (const auto& [nStart, data] : segments) {
        for (size_t nAt = 0; nAt < data.size();) {
            const uint32_t nAddress = nStart + static_cast<uint32_t>(nAt);
            if (nAddress >> 16 != nUpper || strFile.empty()) {
                nUpper = nAddress >> 16;
                strFile += HexRecord(4, 0, {static_cast<uint8_t>(nUpper >> 8), static_cast<uint8_t>(nUpper)});
            }
            // A record never crosses into the next 64 KiB.
            const size_t nRoom = 0x10000 - (nAddress & 0xFFFF);
            const std::vector<uint8_t> line = Slice(data, nAt, std::min(nPerLine, nRoom));
            strFile += HexRecord(0, nAddress & 0xFFFF, line);
            nAt += line.size();
        }
    }
    return strFile + HexRecord(1, 0, {});
}

std::string SRecordFile(const CSegments& segments, unsigned nDataType, uint32_t nEntry, size_t nPerLine)
{
    std::string strFile = SRecord(0, 0, {'t', 'e', 's', 't'});
    for (const auto& [nStart, data] : segments)
        for (size_t nAt = 0; nAt < data.size(); nAt += nPerLine)
            strFile += SRecord(nDataType, nStart + static_cast<uint32_t>(nAt), Slice(data, nAt, nPerLine));
    return strFile + SRecord(10 - nDataType, nEntry, {});
}

std::vector<uint8_t> Flattened(const CSegments& segments)
{
    if (segments.empty())
        return {};
    const uint32_t nLow = segments.begin()->first;
    std::vector<uint8_t> bytes;
    for (const auto& [nStart, data] : segments) {
        bytes.resize(std::max<size_t>(bytes.size(), nStart - nLow + data.size()), 0xFF);
        std::copy(data.begin(), data.end(), bytes.begin() + (nStart - nLow));
    }
    return bytes;
}
