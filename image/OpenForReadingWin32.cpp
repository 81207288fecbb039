#include "image/OpenForReading.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

int OpenForReading(const std::string& strPath)
{
    // The path is UTF-8; the narrow C library would take it as ANSI.
    const int nLen = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, strPath.data(),
                                         static_cast<int>(strPath.size()), nullptr, 0);
    if (nLen <= 0 && !strPath.empty())
        return -1;
    std::wstring strWide(static_cast<size_t>(nLen), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, strPath.data(), static_cast<int>(strPath.size()), strWide.data(), nLen);
    return ::_wopen(strWide.c_str(), _O_RDONLY | _O_BINARY);
}
