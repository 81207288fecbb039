// Settings in an INI file with the semantics of Windows private-profile
// files (app/IniText.h). Every read-modify-write holds a lock that other
// processes using this store honour as well (the window and quorvel-flash on
// one file), and threads of one process are serialised by a mutex. A write
// replaces the file whole, so a crash leaves the old file or the new one.
// Only a regular file, or a name not taken yet, is read or written.
#pragma once

#include <mutex>
#include <optional>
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
    // False when nothing was stored: the caller must not report the value as kept.
    bool WriteProfileInt(const char* pszSection, const char* pszKey, int nValue);
    bool WriteProfileString(const char* pszSection, const char* pszKey, const char* pszValue);
    // Adds nBy to an integer (missing counts as 0) in one locked read-modify-write;
    // the value stored, or nothing when it could not be stored.
    std::optional<int> IncrementProfileInt(const char* pszSection, const char* pszKey, int nBy);
    // Every key=value of a section, in file order (the "ports" map).
    std::vector<std::pair<std::string, std::string>> GetProfileSection(const char* pszSection) const;

private:
    mutable std::mutex m_mutex;
    std::string m_strPath;
};
