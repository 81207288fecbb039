#include "store/SafeFile.h"

#ifndef _WIN32

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary files are "<name>.~tmp-<pid>-<random>": a writer that was
// killed can be told from one at work.
constexpr const char* TEMP_MARK = ".~tmp-";
constexpr int MAX_LINKS = 40;

class CFd
{
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() { Close(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;

    int Get() const { return m_fd; }
    bool Close()
    {
        const bool bOk = m_fd < 0 || ::close(m_fd) == 0;
        m_fd = -1;
        return bOk;
    }

private:
    int m_fd;
};

std::string FolderOf(const std::string& strPath)
{
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

std::string NameOf(const std::string& strPath)
{
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// Opens without blocking: a FIFO or a device answers at once and is then refused by its type.
int OpenRegular(const std::string& strPath, int nFlags, struct stat& info)
{
    const int fd = ::open(strPath.c_str(), nFlags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::string& strText, off_t nOffset)
{
    size_t nDone = 0;
    while (nDone < strText.size()) {
        const ssize_t n = ::pwrite(fd, strText.data() + nDone, strText.size() - nDone, nOffset + static_cast<off_t>(nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const std::string& strFolder)
{
    CFd folder(::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        (void)::fsync(folder.Get());
}

// The old content stays until the new is written; a writer killed in between
// may leave a longer file's tail, the price of keeping the file itself.
bool WriteInPlace(const std::string& strPath, const std::string& strText)
{
    struct stat info {};
    CFd file(OpenRegular(strPath, O_WRONLY, info));
    return file.Get() >= 0 && WriteAll(file.Get(), strText, 0) &&
           ::ftruncate(file.Get(), static_cast<off_t>(strText.size())) == 0 && ::fsync(file.Get()) == 0 && file.Close();
}

std::string TemporaryName(const std::string& strPath)
{
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::string strName = strPath + TEMP_MARK + std::to_string(::getpid()) + "-";
    for (int i = 0; i < 6; ++i)
        strName += ALPHABET[std::uniform_int_distribution<size_t>(0, sizeof ALPHABET - 2)(random)];
    return strName;
}

// Temporary files of this name whose writer is gone.
void RemoveStaleTemporaries(const std::string& strPath)
{
    const std::string strFolder = FolderOf(strPath);
    const std::string strPrefix = NameOf(strPath) + TEMP_MARK;
    DIR* pDir = ::opendir(strFolder.c_str());
    if (!pDir)
        return;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (!strName.starts_with(strPrefix))
            continue;
        const long nPid = std::strtol(strName.c_str() + strPrefix.size(), nullptr, 10);
        if (nPid > 0 && nPid <= INT_MAX && ::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(pDir), strName.c_str(), 0);
    }
    ::closedir(pDir);
}

enum class EReplace { Done, Failed, InPlace };

// A new file beside the old one, given its owner and mode, renamed over it.
EReplace ReplaceByRename(const std::string& strPath, const struct stat* pOld, const std::string& strText)
{
    std::string strTemp;
    int fd = -1;
    for (int nTry = 0; fd < 0 && nTry < 10; ++nTry) {
        strTemp = TemporaryName(strPath);
        fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, pOld ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return pOld ? EReplace::InPlace : EReplace::Failed;
    }
    CFd file(fd);
    if (pOld && (::fchown(fd, pOld->st_uid, pOld->st_gid) != 0 || ::fchmod(fd, pOld->st_mode & 07777) != 0)) {
        ::unlink(strTemp.c_str());
        return EReplace::InPlace;     // an owner this process cannot give: keep the file and its owner
    }
    const bool bOk = WriteAll(fd, strText, 0) && ::fsync(fd) == 0 && file.Close() &&
                     ::rename(strTemp.c_str(), strPath.c_str()) == 0;
    if (!bOk) {
        ::unlink(strTemp.c_str());
        return EReplace::Failed;
    }
    SyncFolder(FolderOf(strPath));
    return EReplace::Done;
}

} // namespace

std::string FollowLinks(const std::string& strPath)
{
    std::string strTarget = strPath;
    for (int nLink = 0; nLink < MAX_LINKS; ++nLink) {
        char szLink[PATH_MAX];
        const ssize_t nSize = ::readlink(strTarget.c_str(), szLink, sizeof szLink - 1);
        if (nSize < 0)
            return strTarget;
        const std::string strLink(szLink, static_cast<size_t>(nSize));
        strTarget = strLink.starts_with('/') ? strLink : FolderOf(strTarget) + "/" + strLink;
    }
    return strTarget;
}

bool IsRegularOrMissing(const std::string& strPath)
{
    struct stat info {};
    if (::stat(strPath.c_str(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

std::optional<std::string> ReadSmallFile(const std::string& strPath, size_t nMax)
{
    struct stat info {};
    CFd file(OpenRegular(strPath, O_RDONLY, info));
    if (file.Get() < 0)
        return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    if (static_cast<uintmax_t>(info.st_size) > nMax)
        return std::nullopt;
    std::string strText;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return strText;
        if (strText.size() + static_cast<size_t>(n) > nMax)
            return std::nullopt;    // it grew while read
        strText.append(buffer, static_cast<size_t>(n));
    }
}

bool ReplaceSmallFile(const std::string& strPath, const std::string& strText)
{
    const std::string strTarget = FollowLinks(strPath);
    struct stat old {};
    const int fd = OpenRegular(strTarget, O_RDONLY, old);
    if (fd < 0 && errno != ENOENT)
        return false;
    const bool bExists = fd >= 0;
    if (bExists)
        ::close(fd);
    RemoveStaleTemporaries(strTarget);
    // A file with several names stays one file: written in place.
    if (bExists && old.st_nlink > 1)
        return WriteInPlace(strTarget, strText);
    switch (ReplaceByRename(strTarget, bExists ? &old : nullptr, strText)) {
    case EReplace::Done:
        return true;
    case EReplace::InPlace:
        return WriteInPlace(strTarget, strText);
    case EReplace::Failed:
        break;
    }
    return false;
}

CFileLock::CFileLock(const std::string& strFile, bool bExclusive)
{
    const std::string strTarget = FollowLinks(strFile);
    m_fd = ::open(FolderOf(strTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        m_fd = ::open(strTarget.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0)
        return;
    int nResult;
    while ((nResult = ::flock(m_fd, bExclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
    }
    m_bHeld = nResult == 0;
}

CFileLock::~CFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

#endif
