#include "app/ProfileStoreWin32.h"

#include "app/TextCodingWin32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

// The store's own, not the system's ReplaceFileW.
#undef ReplaceFile

namespace
{
enum class EEncoding { Ansi, Utf8, Utf16 };

const std::string UTF8_BOM = "\xEF\xBB\xBF";
const std::string UTF16_BOM = "\xFF\xFE";

constexpr int SHARING_RETRIES = 50;
constexpr DWORD SHARING_RETRY_MS = 20;

bool IsSharingError(DWORD dwError)
{
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_ACCESS_DENIED || dwError == ERROR_LOCK_VIOLATION;
}

class CHandle
{
public:
    explicit CHandle(HANDLE h) : m_h(h) {}
    ~CHandle() { Close(); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;

    HANDLE Get() const { return m_h; }
    bool IsValid() const { return m_h != INVALID_HANDLE_VALUE; }
    bool Close()
    {
        bool bOk = !IsValid() || CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return bOk;
    }

private:
    HANDLE m_h;
};

EEncoding EncodingOf(const std::string& strBytes)
{
    if (strBytes.starts_with(UTF16_BOM))
        return EEncoding::Utf16;
    if (strBytes.starts_with(UTF8_BOM))
        return EEncoding::Utf8;
    return EEncoding::Ansi;
}

// The file's bytes; "" for a missing file, nothing when it cannot be read.
std::optional<std::string> ReadBytes(const std::wstring& strPath)
{
    HANDLE hFile = INVALID_HANDLE_VALUE;
    for (int nTry = 0;; ++nTry) {
        hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE)
            break;
        DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            return std::string();
        if (dwError != ERROR_SHARING_VIOLATION || nTry == SHARING_RETRIES)
            return std::nullopt;
        Sleep(SHARING_RETRY_MS);
    }
    CHandle file(hFile);
    std::string strBytes;
    char buffer[4096];
    for (;;) {
        DWORD dwGot = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &dwGot, nullptr))
            return std::nullopt;
        if (dwGot == 0)
            return strBytes;
        strBytes.append(buffer, dwGot);
    }
}

std::string Decode(const std::string& strBytes)
{
    switch (EncodingOf(strBytes)) {
    case EEncoding::Utf16: {
        std::wstring strWide((strBytes.size() - UTF16_BOM.size()) / 2, L'\0');
        strBytes.copy(reinterpret_cast<char*>(strWide.data()), strWide.size() * 2, UTF16_BOM.size());
        return WideToUtf8(strWide);
    }
    case EEncoding::Utf8:
        return strBytes.substr(UTF8_BOM.size());
    case EEncoding::Ansi:
        break;
    }
    return WideToUtf8(AnsiToWide(strBytes));
}

std::optional<std::string> Encode(const std::string& strText, EEncoding encoding)
{
    switch (encoding) {
    case EEncoding::Utf16: {
        std::wstring strWide = Utf8ToWide(strText);
        return UTF16_BOM + std::string(reinterpret_cast<const char*>(strWide.data()), strWide.size() * 2);
    }
    case EEncoding::Utf8:
        return UTF8_BOM + strText;
    case EEncoding::Ansi:
        break;
    }
    return WideToAnsi(Utf8ToWide(strText));
}

bool WriteAll(HANDLE hFile, const std::string& strBytes)
{
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        DWORD dwChunk = static_cast<DWORD>(std::min<size_t>(strBytes.size() - nDone, 1 << 20));
        DWORD dwWritten = 0;
        if (!WriteFile(hFile, strBytes.data() + nDone, dwChunk, &dwWritten, nullptr) || dwWritten == 0)
            return false;
        nDone += dwWritten;
    }
    return true;
}

// A new file of its own beside strTarget, written and flushed; its name, or
// "" when that failed.
std::wstring WriteTemporary(const std::wstring& strTarget, const std::string& strBytes)
{
    static std::atomic<unsigned> s_nSerial{0};
    for (int nTry = 0; nTry < 100; ++nTry) {
        std::wstring strTemp = strTarget + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(s_nSerial++) + L".tmp";
        CHandle file(CreateFileW(strTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
        if (!file.IsValid()) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return {};
        }
        bool bOk = WriteAll(file.Get(), strBytes) && FlushFileBuffers(file.Get());
        bOk = file.Close() && bOk;
        if (bOk)
            return strTemp;
        DeleteFileW(strTemp.c_str());
        return {};
    }
    return {};
}

// Another program reading the file (an editor, a virus scanner) keeps it
// from being replaced for a moment: try again for about a second.
bool MoveOver(const std::wstring& strTemp, const std::wstring& strTarget)
{
    for (int nTry = 0;; ++nTry) {
        if (MoveFileExW(strTemp.c_str(), strTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        if (nTry == SHARING_RETRIES || !IsSharingError(GetLastError()))
            return false;
        Sleep(SHARING_RETRY_MS);
    }
}
}

std::optional<std::string> ReadFileText(const std::string& strPath)
{
    std::optional<std::string> bytes = ReadBytes(Utf8ToWide(strPath));
    if (!bytes)
        return std::nullopt;
    return Decode(*bytes);
}

bool ReplaceFile(const std::string& strPath, const std::string& strText)
{
    const std::wstring strTarget = Utf8ToWide(strPath);
    std::optional<std::string> old = ReadBytes(strTarget);
    if (!old)
        return false;
    std::optional<std::string> bytes = Encode(strText, EncodingOf(*old));
    if (!bytes)
        return false;
    std::wstring strTemp = WriteTemporary(strTarget, *bytes);
    if (strTemp.empty())
        return false;
    if (!MoveOver(strTemp, strTarget)) {
        DeleteFileW(strTemp.c_str());
        return false;
    }
    return true;
}
