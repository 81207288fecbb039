// Settings in an INI file with the semantics of Windows private-profile
// files: names case-insensitive, value up to the end of the line, defaults
// for whatever is missing, writes that keep every other line as it was.
// Writes are serialised (one mutex, any thread) and atomic: a temporary file
// beside the target is renamed over it, so a crash leaves the old file whole.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CProfileStore
{
public:
    CProfileStore() = default;
    explicit CProfileStore(std::string strPath) : m_strPath(std::move(strPath)) {}

    void SetPath(const std::string& strPath);
    std::string GetPath() const;

    int GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) const;
    std::string GetProfileString(const char* pszSection, const char* pszKey, const char* pszDefault = "") const;
    bool WriteProfileInt(const char* pszSection, const char* pszKey, int nValue);
    bool WriteProfileString(const char* pszSection, const char* pszKey, const char* pszValue);
    // Every key=value of a section, in file order (the "ports" map).
    std::vector<std::pair<std::string, std::string>> GetProfileSection(const char* pszSection) const;

private:
    mutable std::mutex m_mutex;
    std::string m_strPath;
};

// The application's settings store; null means nothing is stored.
extern CProfileStore* g_pProfile;
