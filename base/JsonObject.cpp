#include "base/JsonObject.h"

#include <cstdio>

CJsonObject& CJsonObject::Add(const std::string& strKey, const std::string& strJson)
{
    m_members.emplace_back(strKey, strJson);
    return *this;
}

std::string CJsonObject::Text() const
{
    std::string strText = "{\n";
    for (size_t i = 0; i < m_members.size(); ++i) {
        strText += "  " + JsonString(m_members[i].first) + ": " + m_members[i].second;
        strText += i + 1 < m_members.size() ? ",\n" : "\n";
    }
    return strText + "}\n";
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, 0 when
// there is none (a stray continuation byte, an overlong form, a surrogate,
// beyond U+10FFFF, cut short).
size_t Utf8Length(const unsigned char* pText, size_t nLeft)
{
    const unsigned char c = pText[0];
    size_t nLength;
    unsigned char nLow = 0x80, nHigh = 0xBF;   // the second byte's range
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        nLow = c == 0xE0 ? 0xA0 : 0x80;
        nHigh = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        nLow = c == 0xF0 ? 0x90 : 0x80;
        nHigh = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (nLeft < nLength || pText[1] < nLow || pText[1] > nHigh)
        return 0;
    for (size_t i = 2; i < nLength; ++i)
        if (pText[i] < 0x80 || pText[i] > 0xBF)
            return 0;
    return nLength;
}

}  // namespace

std::string JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    const auto* pText = reinterpret_cast<const unsigned char*>(strText.data());
    for (size_t i = 0; i < strText.size();) {
        const unsigned char c = pText[i];
        const size_t nLength = Utf8Length(pText + i, strText.size() - i);
        if (nLength == 0) {
            // A name that is not UTF-8 (a Latin-1 file name): each byte that
            // is no character becomes U+FFFD, so the summary stays JSON.
            strOut += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c < 0x20) {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
            strOut += szEscape;
        } else {
            strOut.append(strText, i, nLength);
        }
        i += nLength;
    }
    return strOut + "\"";
}

std::string JsonBool(bool bValue)
{
    return bValue ? "true" : "false";
}

std::string JsonArray(const std::vector<std::string>& values)
{
    std::string strText = "[";
    for (size_t i = 0; i < values.size(); ++i)
        strText += (i ? ", " : "") + values[i];
    return strText + "]";
}

std::string JsonInlineObject(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string strText = "{";
    for (size_t i = 0; i < members.size(); ++i)
        strText += (i ? ", " : "") + JsonString(members[i].first) + ": " + members[i].second;
    return strText + "}";
}
