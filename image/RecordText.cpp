#include "image/RecordText.h"

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\x1a';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
}

CRecordText::CRecordText(const uint8_t* pData, size_t nSize)
    : m_text(reinterpret_cast<const char*>(pData), pData ? nSize : 0)
{
    if (m_text.starts_with("\xEF\xBB\xBF"))
        m_nPos = 3;
}

bool CRecordText::Next(std::string_view& line)
{
    while (m_nPos < m_text.size()) {
        size_t nEnd = m_text.find('\n', m_nPos);
        if (nEnd == std::string_view::npos)
            nEnd = m_text.size();
        std::string_view raw = m_text.substr(m_nPos, nEnd - m_nPos);
        m_nPos = nEnd + 1;
        ++m_nLine;
        while (!raw.empty() && IsBlank(raw.front()))
            raw.remove_prefix(1);
        while (!raw.empty() && IsBlank(raw.back()))
            raw.remove_suffix(1);
        if (!raw.empty()) {
            line = raw;
            return true;
        }
    }
    return false;
}

bool DecodeHexBytes(std::string_view hex, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int nHigh = HexValue(hex[i]);
        const int nLow = HexValue(hex[i + 1]);
        if (nHigh < 0 || nLow < 0)
            return false;
        bytes.push_back(static_cast<uint8_t>(nHigh << 4 | nLow));
    }
    return true;
}

bool IsRecordTextByte(uint8_t nByte)
{
    return (nByte >= 0x20 && nByte <= 0x7E) || nByte == '\t' || nByte == '\n' || nByte == '\r' || nByte == 0x1A;
}
