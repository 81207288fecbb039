// Text conversions at the edge of the Windows API: the program's texts are
// UTF-8, the system speaks UTF-16, and the settings file is in the system's
// ANSI code page. No <windows.h> here: its macros would rename methods such
// as LoadImage or SetDlgItemText in every file that includes this one.
#pragma once

#ifdef _WIN32

#include <optional>
#include <string>

std::wstring Utf8ToWide(const std::string& strText);
std::string WideToUtf8(const std::wstring& strWide);

std::wstring AnsiToWide(const std::string& strText);
// Nothing when a character has no form in the ANSI code page: a '?' in its
// place would change the text for good.
std::optional<std::string> WideToAnsi(const std::wstring& strWide);

#endif
