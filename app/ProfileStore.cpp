#include "app/ProfileStore.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>
#ifdef _WIN32
#include "app/ProfileStoreWin32.h"
#else
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#endif

CProfileStore* g_pProfile = nullptr;

namespace {

struct CIniFile
{
    std::vector<std::string> lines;     // without their line ends
#ifdef _WIN32
    std::string strEol = "\r\n";     // a new file gets the system's line ends
#else
    std::string strEol = "\n";
#endif
};

// Where a key is, or where it would go.
struct CKeyPlace
{
    bool bSection = false;
    bool bKey = false;
    size_t nLine = 0;       // the key's line, else where a new key is inserted
};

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

#ifndef _WIN32
// A missing file reads as empty; nullopt when it exists but cannot be read.
std::optional<std::string> ReadFileText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in) {
        struct stat info {};
        if (::stat(strPath.c_str(), &info) != 0 && errno == ENOENT)
            return std::string();
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return content.str();
}
#endif

std::optional<CIniFile> ReadIniFile(const std::string& strPath)
{
    const std::optional<std::string> content = ReadFileText(strPath);
    if (!content)
        return std::nullopt;

    CIniFile file;
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            file.strEol = "\r\n";
        }
        file.lines.push_back(std::move(line));
    }
    return file;
}

CKeyPlace FindKey(const CIniFile& file, std::string_view section, std::string_view key)
{
    CKeyPlace place;
    bool bInSection = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (const auto name = SectionName(file.lines[i])) {
            if (place.bSection)
                break;  // the first section of that name is the one
            bInSection = EqualNoCase(*name, section);
            place.bSection = bInSection;
            place.nLine = i + 1;
            continue;
        }
        if (!bInSection)
            continue;
        if (!Trim(file.lines[i]).empty())
            place.nLine = i + 1;
        const auto pair = KeyValue(file.lines[i]);
        if (pair && EqualNoCase(pair->first, key)) {
            place.bKey = true;
            place.nLine = i;
            return place;
        }
    }
    return place;
}

std::optional<std::string> FindValue(const std::string& strPath, const char* pszSection, const char* pszKey)
{
    if (!pszSection || !pszKey)
        return std::nullopt;
    const std::optional<CIniFile> file = ReadIniFile(strPath);
    if (!file)
        return std::nullopt;
    const CKeyPlace place = FindKey(*file, pszSection, pszKey);
    if (!place.bKey)
        return std::nullopt;
    return std::string(KeyValue(file->lines[place.nLine])->second);
}

// Leading blanks, an optional sign and decimal digits, as the Windows call reads them.
int ParseProfileInt(std::string_view text)
{
    size_t i = 0;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        bNegative = text[i++] == '-';
    uint32_t nValue = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        nValue = nValue * 10 + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int>(bNegative ? 0u - nValue : nValue);
}

// Names and values that would break the line structure of the file.
bool IsWritable(const char* pszSection, const char* pszKey, const char* pszValue)
{
    if (!pszSection || !pszKey || !pszValue)
        return false;
    const std::string_view section(pszSection), key(pszKey), value(pszValue);
    const auto hasLineBreak = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    if (section.find(']') != std::string_view::npos || Trim(section).empty())
        return false;
    const std::string_view trimmedKey = Trim(key);
    return !trimmedKey.empty() && key.find('=') == std::string_view::npos && trimmedKey[0] != '[' &&
           !IsComment(trimmedKey);
}

void SetKey(CIniFile& file, const char* pszSection, const char* pszKey, const char* pszValue)
{
    const std::string strLine = std::string(pszKey) + "=" + pszValue;
    const CKeyPlace place = FindKey(file, pszSection, pszKey);
    if (place.bKey) {
        file.lines[place.nLine] = strLine;
    } else if (place.bSection) {
        file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(place.nLine), strLine);
    } else {
        if (!file.lines.empty() && !Trim(file.lines.back()).empty())
            file.lines.emplace_back();
        file.lines.push_back("[" + std::string(pszSection) + "]");
        file.lines.push_back(strLine);
    }
}

std::string Join(const CIniFile& file)
{
    std::string strText;
    for (const std::string& line : file.lines)
        strText += line + file.strEol;
    return strText;
}

#ifndef _WIN32
bool WriteAll(int fd, const std::string& strText)
{
    size_t nDone = 0;
    while (nDone < strText.size()) {
        const ssize_t n = ::write(fd, strText.data() + nDone, strText.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

void SyncFolderOf(const std::string& strPath)
{
    const size_t nSlash = strPath.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? "." : strPath.substr(0, nSlash + 1);
    const int fd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// A temporary file beside the target, renamed over it: the old file stays
// whole until the new one is complete on disk.
bool ReplaceFile(const std::string& strPath, const std::string& strText)
{
    std::string strTemp = strPath + ".XXXXXX";
    const int fd = ::mkostemp(strTemp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const mode_t mode = ::stat(strPath.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    bool bOk = ::fchmod(fd, mode) == 0 && WriteAll(fd, strText) && ::fsync(fd) == 0;
    bOk = (::close(fd) == 0) && bOk;
    if (bOk)
        bOk = ::rename(strTemp.c_str(), strPath.c_str()) == 0;
    if (!bOk) {
        ::unlink(strTemp.c_str());
        return false;
    }
    SyncFolderOf(strPath);
    return true;
}
#endif

} // namespace

void CProfileStore::SetPath(const std::string& strPath)
{
    std::lock_guard lock(m_mutex);
    m_strPath = strPath;
}

std::string CProfileStore::GetPath() const
{
    std::lock_guard lock(m_mutex);
    return m_strPath;
}

int CProfileStore::GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) const
{
    std::lock_guard lock(m_mutex);
    const std::optional<std::string> value = FindValue(m_strPath, pszSection, pszKey);
    if (!value || value->empty())
        return nDefault;
    return ParseProfileInt(*value);
}

std::string CProfileStore::GetProfileString(const char* pszSection, const char* pszKey, const char* pszDefault) const
{
    std::lock_guard lock(m_mutex);
    const std::optional<std::string> value = FindValue(m_strPath, pszSection, pszKey);
    if (value)
        return *value;
    return pszDefault ? pszDefault : "";
}

bool CProfileStore::WriteProfileInt(const char* pszSection, const char* pszKey, int nValue)
{
    char szValue[16];
    std::snprintf(szValue, sizeof szValue, "%d", nValue);
    return WriteProfileString(pszSection, pszKey, szValue);
}

bool CProfileStore::WriteProfileString(const char* pszSection, const char* pszKey, const char* pszValue)
{
    if (!IsWritable(pszSection, pszKey, pszValue))
        return false;
    std::lock_guard lock(m_mutex);
    if (m_strPath.empty())
        return false;
    try {
        std::optional<CIniFile> file = ReadIniFile(m_strPath);
        if (!file)
            return false;
        SetKey(*file, pszSection, pszKey, pszValue);
        return ReplaceFile(m_strPath, Join(*file));
    } catch (const std::exception&) {
        return false;   // out of memory: the old file stays
    }
}

std::vector<std::pair<std::string, std::string>> CProfileStore::GetProfileSection(const char* pszSection) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, std::string>> entries;
    const std::optional<CIniFile> file = pszSection ? ReadIniFile(m_strPath) : std::nullopt;
    if (!file)
        return entries;
    bool bInSection = false;
    for (const std::string& line : file->lines) {
        if (const auto name = SectionName(line)) {
            if (bInSection)
                break;
            bInSection = EqualNoCase(*name, pszSection);
        } else if (const auto pair = bInSection ? KeyValue(line) : std::nullopt) {
            entries.emplace_back(pair->first, pair->second);
        }
    }
    return entries;
}
