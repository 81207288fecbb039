// What the settings store does to the file system: it reads and writes only
// regular files, follows links, keeps owner, group and mode, writes in place
// where it cannot replace, and leaves nothing of its own behind.
#include "store/ProfileStore.h"

#include "ForkedRun.h"
#include "IniFileHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

struct stat StatOf(const std::string& strPath, bool bFollow = true)
{
    struct stat info {};
    (bFollow ? ::stat : ::lstat)(strPath.c_str(), &info);
    return info;
}

// Names in the folder besides the ones given.
std::vector<std::string> OtherNames(const std::string& strDir, const std::vector<std::string>& known)
{
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(strDir)) {
        const std::string strName = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), strName) == known.end())
            others.push_back(strName);
    }
    return others;
}

// Runs as the unprivileged user nobody where the test runs as root, so
// that permissions apply.
int RunAsNobody(const std::function<int()>& body)
{
    return RunForked([&] {
        if (::geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
            return 99;
        return body();
    });
}

class ProfileStoreFiles : public testing::Test
{
protected:
    ~ProfileStoreFiles() override
    {
        ::chmod(m_strDir.c_str(), 0755);
        fs::remove_all(m_strDir);
    }

    std::string m_strDir = MakeTempDir("profile-files");
    std::string m_strPath = m_strDir + "/Quorvel.ini";
};

// A device, a pipe or a folder named as the settings file is neither read
// (no hang, no endless read) nor replaced.
TEST_F(ProfileStoreFiles, OnlyARegularFileIsReadOrWritten)
{
    struct CCase
    {
        const char* pszName;
        std::function<bool(const std::string&)> make;
    };
    const CCase cases[] = {
        {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
        {"null device", [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"zero device", [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strPath = m_strDir + "/" + c.pszName;
        if (!c.make(strPath)) {
            EXPECT_EQ(::geteuid(), 0u) << "only devices may need root";
            continue;
        }
        const mode_t type = StatOf(strPath).st_mode & S_IFMT;
        const int nExit = RunForked(
            [&] {
                CProfileStore store(strPath);
                const bool bRead = store.GetProfileInt("setup", "count", 4) == 4 && store.GetProfileSection("setup").empty();
                const bool bRefused = !store.WriteProfileInt("setup", "count", 1) &&
                                      !store.IncrementProfileInt("setup", "count", 1);
                return bRead && bRefused ? 0 : 1;
            },
            std::chrono::seconds(10));
        EXPECT_EQ(nExit, 0) << "-1: it hung";
        EXPECT_EQ(StatOf(strPath, false).st_mode & S_IFMT, type) << "replaced";
    }
    EXPECT_EQ(OtherNames(m_strDir, {"fifo", "folder", "null device", "zero device"}), std::vector<std::string>{});
}

// A file too large to be settings is refused whole, never cut into a rewrite.
TEST_F(ProfileStoreFiles, AFileOverOneMebibyteIsRefusedNotTruncated)
{
    const std::string strBig = "[setup]\ncount=3\n; " + std::string(1 << 20, 'x') + "\n";
    WriteText(m_strPath, strBig);
    CProfileStore store(m_strPath);
    EXPECT_EQ(store.GetProfileInt("setup", "count", 9), 9);
    EXPECT_FALSE(store.WriteProfileInt("setup", "count", 4));
    EXPECT_TRUE(ReadText(m_strPath) == strBig) << "the file was changed";

    const std::string strFits = "[setup]\ncount=3\n; " + std::string((1 << 20) - 100, 'x') + "\n";
    WriteText(m_strPath, strFits);
    EXPECT_EQ(store.GetProfileInt("setup", "count", 9), 3);
}

TEST_F(ProfileStoreFiles, ASymbolicLinkStaysALinkAndItsTargetIsWritten)
{
    fs::create_directory(m_strDir + "/real");
    WriteText(m_strDir + "/real/settings.ini", "[setup]\ncount=3\n");
    fs::create_symlink("real/settings.ini", m_strPath);
    fs::create_symlink("Quorvel.ini", m_strDir + "/chain.ini");

    EXPECT_TRUE(CProfileStore(m_strDir + "/chain.ini").WriteProfileInt("setup", "count", 4));
    EXPECT_TRUE(fs::is_symlink(m_strPath));
    EXPECT_TRUE(fs::is_symlink(m_strDir + "/chain.ini"));
    EXPECT_EQ(ReadText(m_strDir + "/real/settings.ini"), "[setup]\ncount=4\n");

    // A link to a file not made yet makes the file.
    fs::create_symlink("real/new.ini", m_strDir + "/dangling.ini");
    EXPECT_TRUE(CProfileStore(m_strDir + "/dangling.ini").WriteProfileInt("setup", "count", 1));
    EXPECT_TRUE(fs::is_symlink(m_strDir + "/dangling.ini"));
    EXPECT_EQ(ReadText(m_strDir + "/real/new.ini"), "[setup]\ncount=1\n");
    EXPECT_EQ(OtherNames(m_strDir + "/real", {"settings.ini", "new.ini"}), std::vector<std::string>{});
}

TEST_F(ProfileStoreFiles, ARewriteKeepsOwnerGroupAndModeAndANewFileFollowsTheUmask)
{
    WriteText(m_strPath, "[setup]\ncount=3\n");
    ::chmod(m_strPath.c_str(), 0640);
    const bool bRoot = ::geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(::chown(m_strPath.c_str(), 4321, 4322), 0);
    }
    EXPECT_TRUE(CProfileStore(m_strPath).WriteProfileInt("setup", "count", 4));
    const struct stat info = StatOf(m_strPath);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (bRoot) {
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4322u);
    }

    for (const mode_t mask : {mode_t(077), mode_t(022), mode_t(002)}) {
        const std::string strNew = m_strDir + "/new" + std::to_string(mask) + ".ini";
        const mode_t old = ::umask(mask);
        EXPECT_TRUE(CProfileStore(strNew).WriteProfileInt("setup", "count", 1));
        ::umask(old);
        EXPECT_EQ(StatOf(strNew).st_mode & 07777, 0666u & ~mask) << "umask " << std::oct << mask;
    }
}

// The earlier program wrote in place; a file the user may write in a folder
// they may not still takes the count.
TEST_F(ProfileStoreFiles, AWritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    WriteText(m_strPath, "; mine\n[setup]\ncount=3\n");
    ASSERT_EQ(::chown(m_strPath.c_str(), ::geteuid() == 0 ? NOBODY : ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(m_strPath.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(m_strDir.c_str(), 0755), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(m_strDir.c_str(), 0555), 0);
    }
    const ino_t inode = StatOf(m_strPath).st_ino;

    EXPECT_EQ(RunAsNobody([&] {
        CProfileStore store(m_strPath);
        return store.WriteProfileInt("setup", "count", 4) && store.IncrementProfileInt("setup", "count", 2) == 6 ? 0 : 1;
    }), 0);
    EXPECT_EQ(ReadText(m_strPath), "; mine\n[setup]\ncount=6\n");
    EXPECT_EQ(StatOf(m_strPath).st_ino, inode);
    EXPECT_EQ(OtherNames(m_strDir, {"Quorvel.ini"}), std::vector<std::string>{});
}

// Two names of one file stay one file: a rewrite by rename would split them.
TEST_F(ProfileStoreFiles, AHardLinkedFileStaysOneFile)
{
    WriteText(m_strPath, "[setup]\ncount=3\n");
    fs::create_hard_link(m_strPath, m_strDir + "/other.ini");
    EXPECT_TRUE(CProfileStore(m_strPath).WriteProfileInt("setup", "count", 4));
    EXPECT_EQ(CProfileStore(m_strDir + "/other.ini").GetProfileInt("setup", "count", 0), 4);
    EXPECT_EQ(fs::hard_link_count(m_strPath), 2u);
}

// Temporary files a killed writer left are removed by the next write;
// files of other names stay.
TEST_F(ProfileStoreFiles, StaleTemporaryFilesOfTheStoreAreRemoved)
{
    WriteText(m_strPath, "[setup]\ncount=3\n");
    const std::vector<std::string> kept = {"Quorvel.ini", "Quorvel.ini.bak", "Quorvel.ini.tmp", "Other.ini.~tmp-1-x",
                                           "Quorvel.ini.lock"};
    for (const std::string& strName : kept)
        if (strName != "Quorvel.ini")
            WriteText(m_strDir + "/" + strName, "keep");
    WriteText(m_strDir + "/Quorvel.ini.~tmp-999999-AbC123", "[setup]\ncount=1");

    EXPECT_TRUE(CProfileStore(m_strPath).WriteProfileInt("setup", "count", 4));
    EXPECT_EQ(OtherNames(m_strDir, kept), std::vector<std::string>{});
    EXPECT_EQ(ReadText(m_strDir + "/Quorvel.ini.bak"), "keep");
}

} // namespace
