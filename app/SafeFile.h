// Small text files the user names (the settings file, a summary): only a
// regular file, or a name not taken yet, is ever read or written. Opening
// never blocks (a FIFO, a device), a read has a size cap, and a rewrite
// replaces the file whole, keeping what made it the user's file: a symbolic
// link stays a link to it, owner, group and mode stay, a new file gets the
// umask's mode. Where it cannot replace (a read-only folder, an owner this
// process cannot give, a file with several names) it writes in place.
#pragma once

#ifndef _WIN32

#include <cstddef>
#include <optional>
#include <string>

constexpr size_t MAX_SMALL_FILE = 1 << 20;

// The file a path names, its symbolic links followed (also to a target not made yet).
std::string FollowLinks(const std::string& strPath);

// True when the path names a regular file or nothing yet.
bool IsRegularOrMissing(const std::string& strPath);

// The file's bytes; "" for a missing file; nothing for one that is not a
// regular file, is larger than nMax, or cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& strPath, size_t nMax = MAX_SMALL_FILE);

// Replaces or creates the file with strText; false, with the old file whole,
// when it cannot (not a regular file, no room, no permission).
bool ReplaceSmallFile(const std::string& strPath, const std::string& strText);

// A lock on the folder of a file, for a read-modify-write across processes:
// the folder outlives every rename over the file, and a read-only folder can
// be locked too. Where the folder cannot be opened the file itself is locked.
class CFileLock
{
public:
    CFileLock(const std::string& strFile, bool bExclusive);
    ~CFileLock();
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

#endif
