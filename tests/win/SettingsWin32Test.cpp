// The settings file on Windows: the system's ANSI code page (949 on the
// Korean desktop these tests run as), files with a byte-order mark kept in
// their encoding, nothing written that the file could not hold, a reader in
// the way waited for, and the file's place beside the executable.
#include "store/ProfileStore.h"
#include "app/QuorvelApp.h"
#include "base/TextCodingWin32.h"
#include "base/SystemHeadersWin32.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string ReadBytes(const std::string& strPath)
{
    std::ifstream in(std::filesystem::path(Utf8ToWide(strPath)), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream(std::filesystem::path(Utf8ToWide(strPath)), std::ios::binary) << strBytes;
}

std::string Utf16Le(const std::wstring& strText)
{
    return std::string(reinterpret_cast<const char*>(strText.data()), strText.size() * 2);
}

class SettingsWin32 : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 949u) << "the tests run as a Korean desktop (tools/wine-exec)";
        m_strDir = MakeTempDir("win-settings");
        // A folder with a Korean name: the path is UTF-8 in the program.
        m_strPath = m_strDir + "\\설정\\Quorvel.ini";
        std::filesystem::create_directory(std::filesystem::path(Utf8ToWide(m_strDir + "\\설정")));
        m_store.SetPath(m_strPath);
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }

    std::string m_strDir;
    std::string m_strPath;
    CProfileStore m_store;
};

// "C:\펌웨어\a.bin" in code page 949, as the Windows program always wrote it.
const std::string CP949_PATH = "C:\\\xC6\xDF\xBF\xFE\xBE\xEE\\a.bin";
const std::string UTF8_PATH = "C:\\펌웨어\\a.bin";

TEST_F(SettingsWin32, AFileInTheAnsiCodePageReadsAndIsRewrittenInIt)
{
    WriteBytes(m_strPath, "[setup]\r\nfile=" + CP949_PATH + "\r\ncount=5\r\n");
    EXPECT_EQ(m_store.GetProfileString("setup", "file"), UTF8_PATH);

    ASSERT_TRUE(m_store.WriteProfileInt("setup", "count", 6));
    ASSERT_TRUE(m_store.WriteProfileString("setup", "last", "다운로드"));
    EXPECT_EQ(ReadBytes(m_strPath),
              "[setup]\r\nfile=" + CP949_PATH + "\r\ncount=6\r\nlast=\xB4\xD9\xBF\xEE\xB7\xCE\xB5\xE5\r\n");
}

struct CMarkedFile
{
    const char* pszName;
    std::string strBom;
    std::string (*encode)(const std::string& strUtf8);
};

class SettingsWithByteOrderMark : public SettingsWin32, public testing::WithParamInterface<CMarkedFile>
{
};

TEST_P(SettingsWithByteOrderMark, KeepsItsEncodingWhenRewritten)
{
    const CMarkedFile& file = GetParam();
    WriteBytes(m_strPath, file.strBom + file.encode("[setup]\r\nfile=" + UTF8_PATH + "\r\n"));
    EXPECT_EQ(m_store.GetProfileString("setup", "file"), UTF8_PATH);
    ASSERT_TRUE(m_store.WriteProfileInt("setup", "count", 1));
    EXPECT_EQ(ReadBytes(m_strPath), file.strBom + file.encode("[setup]\r\nfile=" + UTF8_PATH + "\r\ncount=1\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, SettingsWithByteOrderMark,
    testing::Values(CMarkedFile{"Utf8", "\xEF\xBB\xBF", [](const std::string& s) { return s; }},
                    CMarkedFile{"Utf16", "\xFF\xFE", [](const std::string& s) { return Utf16Le(Utf8ToWide(s)); }}),
    [](const testing::TestParamInfo<CMarkedFile>& info) { return std::string(info.param.pszName); });

// A '?' in place of a character the code page lacks would change the path for good.
TEST_F(SettingsWin32, AValueTheCodePageCannotHoldIsRefusedAndTheFileStaysAsItWas)
{
    const std::string strOld = "[setup]\r\nfile=" + CP949_PATH + "\r\n";
    WriteBytes(m_strPath, strOld);
    EXPECT_FALSE(m_store.WriteProfileString("setup", "file", "C:\\\xE0\xB8\x81.bin"));   // Thai ko kai
    EXPECT_EQ(ReadBytes(m_strPath), strOld);
    EXPECT_EQ(m_store.GetProfileString("setup", "file"), UTF8_PATH);
}

TEST_F(SettingsWin32, AReaderHoldingTheFileOpenOnlyDelaysTheWrite)
{
    ASSERT_TRUE(m_store.WriteProfileInt("setup", "count", 1));
    // Open as editors and the C library do: no FILE_SHARE_DELETE, so the
    // file cannot be replaced while this handle lives.
    HANDLE hReader = CreateFileW(Utf8ToWide(m_strPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
    std::thread closer([hReader] {
        Sleep(300);
        CloseHandle(hReader);
    });
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 2));
    closer.join();
    EXPECT_EQ(m_store.GetProfileInt("setup", "count", 0), 2);
}

TEST_F(SettingsWin32, AMissingFileReadsAsDefaultsAndTheFirstWriteMakesIt)
{
    EXPECT_EQ(m_store.GetProfileInt("setup", "port", 1), 1);
    EXPECT_EQ(m_store.GetProfileString("setup", "file"), "");
    ASSERT_TRUE(m_store.WriteProfileInt("setup", "count", 0));
    EXPECT_EQ(ReadBytes(m_strPath), "[setup]\r\ncount=0\r\n");
}

// A device name is never read as settings nor replaced by them.
TEST_F(SettingsWin32, ADeviceIsNeitherReadNorWritten)
{
    for (const char* pszDevice : {"NUL", "\\\\.\\NUL", "CON"}) {
        CProfileStore store(pszDevice);
        EXPECT_EQ(store.GetProfileInt("setup", "count", 4), 4) << pszDevice;
        EXPECT_FALSE(store.WriteProfileInt("setup", "count", 1)) << pszDevice;
        EXPECT_FALSE(store.IncrementProfileInt("setup", "count", 1)) << pszDevice;
    }
}

TEST_F(SettingsWin32, AFileOverOneMebibyteIsRefusedNotTruncated)
{
    const std::string strBig = "[setup]\r\ncount=3\r\n; " + std::string(1 << 20, 'x') + "\r\n";
    WriteBytes(m_strPath, strBig);
    EXPECT_EQ(m_store.GetProfileInt("setup", "count", 9), 9);
    EXPECT_FALSE(m_store.WriteProfileInt("setup", "count", 4));
    EXPECT_TRUE(ReadBytes(m_strPath) == strBig) << "the file was changed";
}

// Two names of one file stay one file, and a killed writer's temporary file is cleared.
TEST_F(SettingsWin32, AHardLinkStaysOneFileAndStaleTemporariesGo)
{
    WriteBytes(m_strPath, "[setup]\r\ncount=3\r\n");
    const std::string strOther = m_strDir + "\\설정\\other.ini";
    ASSERT_TRUE(CreateHardLinkW(Utf8ToWide(strOther).c_str(), Utf8ToWide(m_strPath).c_str(), nullptr));
    EXPECT_EQ(m_store.IncrementProfileInt("setup", "count", 2), std::optional<int>(5));
    EXPECT_EQ(CProfileStore(strOther).GetProfileInt("setup", "count", 0), 5);

    std::filesystem::remove(std::filesystem::path(Utf8ToWide(strOther)));
    const std::string strStale = m_strPath + ".~tmp-999999-7";
    WriteBytes(strStale, "[setup]\r\ncount=1");
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 6));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Utf8ToWide(strStale))));
    EXPECT_EQ(ReadBytes(m_strPath), "[setup]\r\ncount=6\r\n");
}

struct CExePlace
{
    const char* pszHelpPath;
    const char* pszAppDir;
    const char* pszIniPath;
};

class IniBesideTheExecutable : public testing::TestWithParam<CExePlace>
{
};

TEST_P(IniBesideTheExecutable, IsTheFolderOfTheExecutableAndOneBackslash)
{
    CQuorvelApp app;
    app.m_strHelpFilePath = GetParam().pszHelpPath;
    EXPECT_EQ(SetIniPath(app, "Quorvel.ini"), GetParam().pszAppDir);
    EXPECT_EQ(app.m_strProfileName, GetParam().pszIniPath);
}

INSTANTIATE_TEST_SUITE_P(
    Places, IniBesideTheExecutable,
    testing::Values(CExePlace{"C:\\Tools\\Quorvel.HLP", "C:\\Tools", "C:\\Tools\\Quorvel.ini"},
                    CExePlace{"C:\\Quorvel.HLP", "C:", "C:\\Quorvel.ini"},
                    CExePlace{"D:/fw/tools/Quorvel.HLP", "D:/fw/tools", "D:/fw/tools\\Quorvel.ini"},
                    CExePlace{"C:\\다운로드\\Quorvel.HLP", "C:\\다운로드", "C:\\다운로드\\Quorvel.ini"}));

} // namespace
