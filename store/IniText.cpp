#include "store/IniText.h"

#include <cctype>
#include <cstdint>

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text)
{
    const char* const pszBlanks = " \t\r";
    const size_t nFirst = text.find_first_not_of(pszBlanks);
    if (nFirst == std::string_view::npos)
        return {};
    const size_t nLast = text.find_last_not_of(pszBlanks);
    return text.substr(nFirst, nLast - nFirst + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca != cb && !(ca < 0x80 && cb < 0x80 && std::tolower(ca) == std::tolower(cb)))
            return false;
    }
    return true;
}

bool IsComment(std::string_view line)
{
    return !line.empty() && (line[0] == ';' || line[0] == '#');
}

// "[name]" -> name
std::optional<std::string_view> SectionName(std::string_view rawLine)
{
    const std::string_view line = Trim(rawLine);
    if (line.empty() || line[0] != '[')
        return std::nullopt;
    const size_t nClose = line.find(']');
    if (nClose == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, nClose - 1));
}

// "key = value" -> key, value
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view rawLine)
{
    const std::string_view line = Trim(rawLine);
    if (IsComment(line))
        return std::nullopt;
    const size_t nEqual = line.find('=');
    if (nEqual == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(Trim(line.substr(0, nEqual)), Trim(line.substr(nEqual + 1)));
}

// Names (already trimmed) and values that would break the line structure of the file.
bool IsWritable(std::string_view section, std::string_view key, std::string_view value)
{
    const auto hasLineBreak = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    if (section.empty() || section.find(']') != std::string_view::npos)
        return false;
    return !key.empty() && key.find('=') == std::string_view::npos && key[0] != '[' && !IsComment(key);
}

std::string Joined(std::initializer_list<std::string_view> parts)
{
    std::string strText;
    for (std::string_view part : parts)
        strText.append(part);
    return strText;
}

} // namespace

CIniText CIniText::Parse(std::string_view bytes)
{
    CIniText ini;
    if (bytes.starts_with(UTF8_BOM)) {
        ini.m_bByteOrderMark = true;
        bytes.remove_prefix(UTF8_BOM.size());
    }
    bool bEolSeen = false;
    while (!bytes.empty()) {
        const size_t nEnd = bytes.find('\n');
        CLine line;
        if (nEnd == std::string_view::npos) {
            line.strText = bytes;
            bytes = {};
        } else {
            const bool bCr = nEnd > 0 && bytes[nEnd - 1] == '\r';
            line.strText = bytes.substr(0, nEnd - (bCr ? 1 : 0));
            line.strEol = bCr ? "\r\n" : "\n";
            bytes.remove_prefix(nEnd + 1);
            if (!bEolSeen)
                ini.m_strEol = line.strEol;
            bEolSeen = true;
        }
        ini.m_lines.push_back(std::move(line));
    }
    return ini;
}

CIniText::CKeyPlace CIniText::FindKey(std::string_view section, std::string_view key) const
{
    section = Trim(section);
    key = Trim(key);
    CKeyPlace place;
    bool bInSection = false;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const std::string& strLine = m_lines[i].strText;
        if (const auto name = SectionName(strLine)) {
            if (place.bSection)
                break;  // the first section of that name is the one
            bInSection = EqualNoCase(*name, section);
            place.bSection = bInSection;
            place.nLine = i + 1;
            continue;
        }
        if (!bInSection)
            continue;
        if (!Trim(strLine).empty())
            place.nLine = i + 1;
        const auto pair = KeyValue(strLine);
        if (pair && EqualNoCase(pair->first, key)) {
            place.bKey = true;
            place.nLine = i;
            return place;
        }
    }
    return place;
}

std::optional<std::string> CIniText::Value(std::string_view section, std::string_view key) const
{
    const CKeyPlace place = FindKey(section, key);
    if (!place.bKey)
        return std::nullopt;
    return std::string(KeyValue(m_lines[place.nLine].strText)->second);
}

std::vector<std::pair<std::string, std::string>> CIniText::Section(std::string_view section) const
{
    section = Trim(section);
    std::vector<std::pair<std::string, std::string>> entries;
    bool bInSection = false;
    for (const CLine& line : m_lines) {
        if (const auto name = SectionName(line.strText)) {
            if (bInSection)
                break;
            bInSection = EqualNoCase(*name, section);
        } else if (const auto pair = bInSection ? KeyValue(line.strText) : std::nullopt) {
            entries.emplace_back(pair->first, pair->second);
        }
    }
    return entries;
}

bool CIniText::Set(std::string_view section, std::string_view key, std::string_view value)
{
    section = Trim(section);
    key = Trim(key);
    if (!IsWritable(section, key, value))
        return false;
    std::string strLine = Joined({key, "=", value});
    const CKeyPlace place = FindKey(section, key);
    if (place.bKey) {
        m_lines[place.nLine].strText = std::move(strLine);
    } else if (place.bSection) {
        Insert(place.nLine, std::move(strLine));
    } else {
        if (!m_lines.empty() && !Trim(m_lines.back().strText).empty())
            Insert(m_lines.size(), "");
        Insert(m_lines.size(), Joined({"[", section, "]"}));
        Insert(m_lines.size(), std::move(strLine));
    }
    return true;
}

void CIniText::Insert(size_t nLine, std::string strText)
{
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(nLine), CLine{std::move(strText), m_strEol});
}

std::string CIniText::Text() const
{
    std::string strText(m_bByteOrderMark ? UTF8_BOM : std::string_view());
    for (const CLine& line : m_lines) {
        strText.append(line.strText);
        strText.append(line.strEol.empty() ? m_strEol : line.strEol);
    }
    return strText;
}

int ParseProfileInt(std::string_view text)
{
    text = Trim(text);
    size_t i = 0;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        bNegative = text[i++] == '-';
    uint32_t nValue = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        nValue = nValue * 10 + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int>(bNegative ? 0u - nValue : nValue);
}
