// The file side of the settings store on Windows. The file is in the
// system's ANSI code page, as the profile API of Windows writes it, or in
// UTF-16 or UTF-8 when it begins with their byte-order mark; the store
// sees UTF-8 either way, and a file keeps its encoding when rewritten.
#include "store/SafeFile.h"

#include "base/TextCodingWin32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace
{
enum class EEncoding { Ansi, Utf8, Utf16 };

const std::string UTF8_BOM = "\xEF\xBB\xBF";
const std::string UTF16_BOM = "\xFF\xFE";

constexpr int SHARING_RETRIES = 50;
// Temporary files are "<name>.~tmp-<pid>-<serial>": a writer that was
// killed can be told from one at work.
const std::wstring TEMP_MARK = L".~tmp-";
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

// The file's bytes; "" for a missing file, nothing when it cannot be read,
// is not a file on disk (NUL, COM1, a pipe) or is larger than nMax.
std::optional<std::string> ReadBytes(const std::wstring& strPath, size_t nMax)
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
    LARGE_INTEGER size{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size) ||
        static_cast<unsigned long long>(size.QuadPart) > nMax)
        return std::nullopt;
    std::string strBytes;
    char buffer[4096];
    for (;;) {
        DWORD dwGot = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &dwGot, nullptr))
            return std::nullopt;
        if (dwGot == 0)
            return strBytes;
        if (strBytes.size() + dwGot > nMax)
            return std::nullopt;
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
        std::wstring strTemp = strTarget + TEMP_MARK + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(s_nSerial++);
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

// The target of a symbolic link or junction, so that the link stays and
// its target is rewritten; the path itself when it names no file yet.
std::wstring FinalPath(const std::wstring& strPath)
{
    CHandle file(CreateFileW(strPath.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return strPath;
    std::wstring strFinal(MAX_PATH, L'\0');
    DWORD dwSize = GetFinalPathNameByHandleW(file.Get(), strFinal.data(), static_cast<DWORD>(strFinal.size()), 0);
    if (dwSize >= strFinal.size()) {
        strFinal.resize(dwSize + 1);
        dwSize = GetFinalPathNameByHandleW(file.Get(), strFinal.data(), static_cast<DWORD>(strFinal.size()), 0);
    }
    if (dwSize == 0 || dwSize >= strFinal.size())
        return strPath;
    strFinal.resize(dwSize);
    return strFinal;
}

// Temporary files of this name whose writer is gone.
void RemoveStaleTemporaries(const std::wstring& strTarget)
{
    const size_t nSlash = strTarget.find_last_of(L"\\/");
    const std::wstring strFolder = nSlash == std::wstring::npos ? L"" : strTarget.substr(0, nSlash + 1);
    WIN32_FIND_DATAW found{};
    HANDLE hFind = FindFirstFileW((strTarget + TEMP_MARK + L"*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring strName = found.cFileName;
        const size_t nMark = strName.rfind(TEMP_MARK);
        const DWORD dwPid = wcstoul(strName.c_str() + nMark + TEMP_MARK.size(), nullptr, 10);
        HANDLE hProcess = OpenProcess(SYNCHRONIZE, FALSE, dwPid);
        const bool bGone = !hProcess || WaitForSingleObject(hProcess, 0) == WAIT_OBJECT_0;
        if (hProcess)
            CloseHandle(hProcess);
        if (dwPid != 0 && bGone)
            DeleteFileW((strFolder + strName).c_str());
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
}

// Another program reading the file (an editor, a virus scanner) keeps it
// from being replaced for a moment: try again for about a second.
// ReplaceFileW keeps the old file's ACL, attributes and alternate streams.
bool MoveOver(const std::wstring& strTemp, const std::wstring& strTarget, bool bExists)
{
    for (int nTry = 0;; ++nTry) {
        if (bExists ? ReplaceFileW(strTarget.c_str(), strTemp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                   nullptr, nullptr)
                    : MoveFileExW(strTemp.c_str(), strTarget.c_str(), MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD dwError = GetLastError();
        if (nTry == SHARING_RETRIES || !(IsSharingError(dwError) || dwError == ERROR_UNABLE_TO_REMOVE_REPLACED))
            return false;
        Sleep(SHARING_RETRY_MS);
    }
}

// Where the file cannot be replaced: the old content stays until the new is written.
bool WriteInPlace(const std::wstring& strTarget, const std::string& strBytes)
{
    for (int nTry = 0;; ++nTry) {
        CHandle file(CreateFileW(strTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.IsValid())
            return GetFileType(file.Get()) == FILE_TYPE_DISK && WriteAll(file.Get(), strBytes) &&
                   SetEndOfFile(file.Get()) && FlushFileBuffers(file.Get()) && file.Close();
        if (nTry == SHARING_RETRIES || GetLastError() != ERROR_SHARING_VIOLATION)
            return false;
        Sleep(SHARING_RETRY_MS);
    }
}

DWORD LinkCount(const std::wstring& strTarget)
{
    CHandle file(CreateFileW(strTarget.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    return file.IsValid() && GetFileInformationByHandle(file.Get(), &info) ? info.nNumberOfLinks : 0;
}
}

std::optional<std::string> ReadSmallFile(const std::string& strPath, size_t nMax)
{
    std::optional<std::string> bytes = ReadBytes(Utf8ToWide(strPath), nMax);
    if (!bytes)
        return std::nullopt;
    return Decode(*bytes);
}

bool ReplaceSmallFile(const std::string& strPath, const std::string& strText)
{
    const std::wstring strTarget = FinalPath(Utf8ToWide(strPath));
    std::optional<std::string> old = ReadBytes(strTarget, MAX_SMALL_FILE);
    if (!old)
        return false;
    std::optional<std::string> bytes = Encode(strText, EncodingOf(*old));
    if (!bytes)
        return false;
    const DWORD dwLinks = LinkCount(strTarget);
    if (dwLinks > 1)
        return WriteInPlace(strTarget, *bytes);
    RemoveStaleTemporaries(strTarget);
    std::wstring strTemp = WriteTemporary(strTarget, *bytes);
    if (strTemp.empty())
        return dwLinks == 1 && GetLastError() == ERROR_ACCESS_DENIED && WriteInPlace(strTarget, *bytes);
    if (!MoveOver(strTemp, strTarget, dwLinks == 1)) {
        DeleteFileW(strTemp.c_str());
        return false;
    }
    return true;
}

CFileLock::CFileLock(const std::string& strFile, bool bExclusive)
{
    const std::wstring strTarget = FinalPath(Utf8ToWide(strFile));
    const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    m_hFile = CreateFileW((strTarget + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE, dwShare, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE)
        m_hFile = CreateFileW(strTarget.c_str(), GENERIC_READ, dwShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    // A byte far past the end: the lock keeps out other lockers, never a reader of the text.
    OVERLAPPED place{};
    place.Offset = 0xFFFFFFFE;
    place.OffsetHigh = 0x7FFFFFFF;
    m_bHeld = LockFileEx(m_hFile, bExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &place);
}

CFileLock::~CFileLock()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);    // closing releases the lock
}
