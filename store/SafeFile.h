// Small text files the user names (the settings file, a summary): only a
// regular file, or a name not taken yet, is ever read or written. Opening
// never blocks (a FIFO, a device), a read has a size cap, and a rewrite
// replaces the file whole, keeping what made it the user's file: a symbolic
// link stays a link to it, owner, group and mode stay, a new file gets the
// umask's mode. Where it cannot replace (a read-only folder, an owner this
// process cannot give, a file with several names) it writes in place.
// On Windows (app/ProfileStoreWin32.cpp) the same, with ReplaceFileW keeping
// the ACL, and the text in the file's own encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

constexpr size_t MAX_SMALL_FILE = 1 << 20;

#ifndef _WIN32
// The file a path names, its symbolic links followed (also to a target not made yet).
std::string FollowLinks(const std::string& strPath);

// True when the path names a regular file or nothing yet.
bool IsRegularOrMissing(const std::string& strPath);
#endif

// The file's text (UTF-8 on Windows); "" for a missing file; nothing for one that is not a
// regular file, is larger than nMax, or cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& strPath, size_t nMax = MAX_SMALL_FILE);

// Replaces or creates the file with strText; false, with the old file whole,
// when it cannot (not a regular file, no room, no permission).
bool ReplaceSmallFile(const std::string& strPath, const std::string& strText);

// A lock for a read-modify-write across processes. On Linux the file's
// folder is locked: it outlives every rename over the file, and a read-only
// folder can be locked too. On Windows "<file>.lock" beside it. Where
// neither can be opened the file itself is locked.
class CFileLock
{
public:
    CFileLock(const std::string& strFile, bool bExclusive);
    ~CFileLock();
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    bool Held() const { return m_bHeld; }

private:
#ifdef _WIN32
    void* m_hFile;
#else
    int m_fd = -1;
#endif
    bool m_bHeld = false;
};
