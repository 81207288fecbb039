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

std::string JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    for (unsigned char c : strText) {
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c < 0x20) {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
            strOut += szEscape;
        } else {
            strOut += static_cast<char>(c);
        }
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
