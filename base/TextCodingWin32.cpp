#include "base/TextCodingWin32.h"

#include <windows.h>

namespace
{
std::wstring ToWide(const std::string& strText, UINT nCodePage)
{
    if (strText.empty())
        return {};
    const int nLen = static_cast<int>(strText.size());
    const int n = MultiByteToWideChar(nCodePage, 0, strText.data(), nLen, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring strWide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(nCodePage, 0, strText.data(), nLen, strWide.data(), n);
    return strWide;
}

std::optional<std::string> FromWide(const std::wstring& strWide, UINT nCodePage)
{
    if (strWide.empty())
        return std::string();
    const bool bUtf8 = nCodePage == CP_UTF8;
    const DWORD dwFlags = bUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int nLen = static_cast<int>(strWide.size());
    BOOL bLossy = FALSE;
    const int n = WideCharToMultiByte(nCodePage, dwFlags, strWide.data(), nLen, nullptr, 0, nullptr,
                                      bUtf8 ? nullptr : &bLossy);
    if (n <= 0 || bLossy)
        return std::nullopt;
    std::string strText(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(nCodePage, dwFlags, strWide.data(), nLen, strText.data(), n, nullptr, nullptr);
    return strText;
}
}

std::wstring Utf8ToWide(const std::string& strText)
{
    return ToWide(strText, CP_UTF8);
}

std::string WideToUtf8(const std::wstring& strWide)
{
    return FromWide(strWide, CP_UTF8).value_or(std::string());
}

std::wstring AnsiToWide(const std::string& strText)
{
    return ToWide(strText, CP_ACP);
}

std::optional<std::string> WideToAnsi(const std::wstring& strWide)
{
    return FromWide(strWide, CP_ACP);
}
