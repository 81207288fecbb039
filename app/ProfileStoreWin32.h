// The file side of the settings store on Windows. The file is in the
// system's ANSI code page, as the profile API of Windows writes it, or in
// UTF-16 or UTF-8 when it begins with their byte-order mark; the store
// sees UTF-8 either way, and a file keeps its encoding when rewritten.
#pragma once

#ifdef _WIN32

#include <optional>
#include <string>

// The file's text as UTF-8. A missing file reads as empty; nullopt when it
// exists but cannot be read.
std::optional<std::string> ReadFileText(const std::string& strPath);

// A temporary file beside the target, moved over it: the old file stays
// whole until the new one is complete on disk. False, with the old file
// untouched, when the text has a character the file's encoding lacks.
bool ReplaceFile(const std::string& strPath, const std::string& strText);

#endif
