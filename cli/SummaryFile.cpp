#include "cli/SummaryFile.h"

#include "store/SafeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same file: one device and inode once links are followed, or for names
// not made yet, one path.
bool SameFile(const std::string& strA, const std::string& strB)
{
    if (strB.empty())
        return false;
    struct stat a {}, b {};
    if (::stat(strA.c_str(), &a) == 0 && ::stat(strB.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    std::error_code error;
    const auto pathA = std::filesystem::weakly_canonical(FollowLinks(strA), error);
    const auto pathB = std::filesystem::weakly_canonical(FollowLinks(strB), error);
    return !error && pathA == pathB;
}

// Opened for writing without blocking and without creating it; a new file
// needs a folder it can be made in.
bool CanWrite(const std::string& strPath)
{
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        return ::close(fd) == 0;
    if (errno != ENOENT)
        return false;
    const std::string strFolder = std::filesystem::path(FollowLinks(strPath)).parent_path().string();
    return ::access(strFolder.empty() ? "." : strFolder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string SummaryFileRefusal(const std::string& strJson, const std::string& strImage, const std::string& strIni)
{
    if (!IsRegularOrMissing(strJson))
        return "the summary file " + strJson + " is not a regular file";
    if (SameFile(strJson, strImage))
        return "the summary file " + strJson + " is the image";
    if (SameFile(strJson, strIni))
        return "the summary file " + strJson + " is the settings file";
    if (!CanWrite(strJson))
        return "cannot write the summary file " + strJson;
    return "";
}
