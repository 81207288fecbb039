#include "store/ProfileStore.h"

#include "store/IniText.h"
#include "store/SafeFile.h"

#include <cstdint>
#include <cstdio>
#include <functional>


namespace {

// The file's settings; nothing when it exists but cannot be read (or is no regular file).
std::optional<CIniText> ReadIni(const std::string& strPath)
{
    if (strPath.empty())
        return std::nullopt;
    const CFileLock lock(strPath, false);
    const std::optional<std::string> bytes = ReadSmallFile(strPath);
    if (!bytes)
        return std::nullopt;
    return CIniText::Parse(*bytes);
}

// Reads, edits and writes back under the lock; false when nothing was stored.
bool EditIni(const std::string& strPath, const std::function<bool(CIniText&)>& edit)
{
    if (strPath.empty())
        return false;
    try {
        const CFileLock lock(strPath, true);
        const std::optional<std::string> bytes = ReadSmallFile(strPath);
        if (!bytes)
            return false;
        CIniText ini = CIniText::Parse(*bytes);
        return edit(ini) && ReplaceSmallFile(strPath, ini.Text());
    } catch (const std::exception&) {
        return false;   // out of memory: the old file stays
    }
}

std::string IntText(int nValue)
{
    char szValue[16];
    std::snprintf(szValue, sizeof szValue, "%d", nValue);
    return szValue;
}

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
    const std::string strValue = GetProfileString(pszSection, pszKey, "");
    return strValue.empty() ? nDefault : ParseProfileInt(strValue);
}

std::string CProfileStore::GetProfileString(const char* pszSection, const char* pszKey, const char* pszDefault) const
{
    std::lock_guard lock(m_mutex);
    const std::optional<CIniText> ini = pszSection && pszKey ? ReadIni(m_strPath) : std::nullopt;
    std::optional<std::string> value = ini ? ini->Value(pszSection, pszKey) : std::nullopt;
    if (value)
        return *value;
    return pszDefault ? pszDefault : "";
}

bool CProfileStore::WriteProfileInt(const char* pszSection, const char* pszKey, int nValue)
{
    return WriteProfileString(pszSection, pszKey, IntText(nValue).c_str());
}

bool CProfileStore::WriteProfileString(const char* pszSection, const char* pszKey, const char* pszValue)
{
    if (!pszSection || !pszKey || !pszValue)
        return false;
    std::lock_guard lock(m_mutex);
    return EditIni(m_strPath, [&](CIniText& ini) { return ini.Set(pszSection, pszKey, pszValue); });
}

std::optional<int> CProfileStore::IncrementProfileInt(const char* pszSection, const char* pszKey, int nBy)
{
    if (!pszSection || !pszKey)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    int nNew = 0;
    const bool bStored = EditIni(m_strPath, [&](CIniText& ini) {
        const uint32_t nOld = static_cast<uint32_t>(ParseProfileInt(ini.Value(pszSection, pszKey).value_or("0")));
        nNew = static_cast<int>(nOld + static_cast<uint32_t>(nBy));     // wraps as the window's int does
        return ini.Set(pszSection, pszKey, IntText(nNew));
    });
    return bStored ? std::optional<int>(nNew) : std::nullopt;
}

std::vector<std::pair<std::string, std::string>> CProfileStore::GetProfileSection(const char* pszSection) const
{
    std::lock_guard lock(m_mutex);
    const std::optional<CIniText> ini = pszSection ? ReadIni(m_strPath) : std::nullopt;
    return ini ? ini->Section(pszSection) : std::vector<std::pair<std::string, std::string>>();
}
