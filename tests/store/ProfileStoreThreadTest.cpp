#include "store/ProfileStore.h"

#include "IniFileHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr int KEYS_PER_WRITER = 60;

// Every line of the file is whole and belongs to it; returns the keys found,
// or -1 when a line is broken.
int CountWholeKeys(const std::string& strText)
{
    std::istringstream lines(strText);
    int nKeys = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line == "[setup]" || line.empty())
            continue;
        const size_t nEqual = line.find('=');
        if (nEqual == std::string::npos || line.substr(nEqual + 1) != "v" + line.substr(0, nEqual))
            return -1;
        ++nKeys;
    }
    return nKeys;
}

TEST(ProfileStoreThreads, TwoWritersLoseNoKeyAndTheFileIsAlwaysWhole)
{
    const std::string strDir = MakeTempDir("profile-threads");
    const std::string strPath = strDir + "/Quorvel.ini";
    CProfileStore store(strPath);

    std::atomic<bool> bWriting{true};
    std::atomic<int> nFailedWrites{0};
    const auto writer = [&](char cPrefix) {
        for (int i = 0; i < KEYS_PER_WRITER; ++i) {
            const std::string strKey = cPrefix + std::to_string(i);
            nFailedWrites += !store.WriteProfileString("setup", strKey.c_str(), ("v" + strKey).c_str());
        }
    };

    int nBrokenReads = 0;
    int nShrinks = 0;
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    std::thread reader([&] {
        int nLastKeys = 0;
        while (bWriting) {
            const int nKeys = CountWholeKeys(ReadText(strPath));
            nBrokenReads += nKeys < 0;
            nShrinks += nKeys >= 0 && nKeys < nLastKeys;
            nLastKeys = std::max(nLastKeys, nKeys);
        }
    });
    first.join();
    second.join();
    bWriting = false;
    reader.join();

    EXPECT_EQ(nFailedWrites, 0);
    EXPECT_EQ(nBrokenReads, 0);
    EXPECT_EQ(nShrinks, 0);
    EXPECT_EQ(CountWholeKeys(ReadText(strPath)), 2 * KEYS_PER_WRITER);
    for (const char* pszPrefix : {"a", "b"})
        for (int i = 0; i < KEYS_PER_WRITER; ++i) {
            const std::string strKey = pszPrefix + std::to_string(i);
            EXPECT_EQ(store.GetProfileString("setup", strKey.c_str()), "v" + strKey);
        }
    std::filesystem::remove_all(strDir);
}

} // namespace
