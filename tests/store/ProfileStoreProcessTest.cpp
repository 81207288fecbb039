// Several processes on one settings file: the read-modify-write of an
// increment is atomic across them, and the window's own writes of other keys
// do not undo it.
#include "store/ProfileStore.h"

#include "ForkedRun.h"
#include "IniFileHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>

namespace {

// Each of the two processes adds 1 this many times, so the count should rise from 7 to 7 + 2 * 200
// = 407.
constexpr int INCREMENTS = 200;

class ProfileStoreProcesses : public testing::Test
{
protected:
    ~ProfileStoreProcesses() override { std::filesystem::remove_all(m_strDir); }

    std::string m_strDir = MakeTempDir("profile-processes");
    std::string m_strPath = m_strDir + "/Quorvel.ini";
};

TEST_F(ProfileStoreProcesses, TwoProcessesAdding200TimesEachLeaveExactly400More)
{
    WriteText(m_strPath, "[setup]\ncount=7\nfile=a.bin\n");
    // One counts alone; the other counts and writes another key between, as the window does.
    const auto counter = [this](bool bAlsoWritesFile) {
        // Each process opens its own store, so nothing is shared between them but the file.
        return [this, bAlsoWritesFile] {
            CProfileStore store(m_strPath);
            for (int i = 0; i < INCREMENTS; ++i) {
                if (!store.IncrementProfileInt("setup", "count", 1))
                    return 1;
                // i alternates the value, and the last pass (i = 199, odd) writes b.bin, which the
                // final file check expects.
                if (bAlsoWritesFile && !store.WriteProfileString("setup", "file", i % 2 ? "b.bin" : "a.bin"))
                    return 2;
            }
            return 0;
        };
    };
    // One counter is a plain forked child. The other runs under RunForked with a timeout, and the
    // two run at the same time.
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0)
        ::_exit(counter(false)());
    EXPECT_EQ(RunForked(counter(true), std::chrono::seconds(120)), 0);
    int nStatus = 0;
    ::waitpid(first, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);

    EXPECT_EQ(CProfileStore(m_strPath).GetProfileInt("setup", "count", 0), 7 + 2 * INCREMENTS);
    // Checks that the interleaved writes of file left one line per key, in their original order.
    EXPECT_EQ(ReadText(m_strPath), "[setup]\ncount=" + std::to_string(7 + 2 * INCREMENTS) + "\nfile=b.bin\n");
}

TEST_F(ProfileStoreProcesses, AnIncrementReturnsTheNewValueOrNothing)
{
    CProfileStore store(m_strPath);
    // With no file the count starts from 0: 0 + 1 = 1, then 1 + 5 = 6.
    EXPECT_EQ(store.IncrementProfileInt("setup", "count", 1), std::optional<int>(1));
    EXPECT_EQ(store.IncrementProfileInt("setup", "count", 5), std::optional<int>(6));
    WriteText(m_strPath, "[setup]\ncount=2147483647\n");
    // 2147483647 + 1 gives INT_MIN here.
    EXPECT_EQ(store.IncrementProfileInt("setup", "count", 1), std::optional<int>(INT_MIN));  // as the window's int wraps

    std::filesystem::create_directory(m_strDir + "/Folder.ini");
    // A missing folder, a folder in the file's place, and an empty path all give nullopt.
    for (const std::string& strPath : {m_strDir + "/missing/Quorvel.ini", m_strDir + "/Folder.ini", std::string()})
        EXPECT_EQ(CProfileStore(strPath).IncrementProfileInt("setup", "count", 1), std::nullopt) << strPath;
    // A key containing '=' cannot be written, so the increment gives nothing.
    EXPECT_EQ(store.IncrementProfileInt("setup", "a=b", 1), std::nullopt);
}

} // namespace
