/*
 * Tests how CProfileStore reads and writes an INI-style settings file. They check defaults for
 * anything missing, untouched lines kept byte for byte, line ends and a byte-order mark, trimmed
 * case-insensitive names, integer parsing, refused texts, and a whole file after a killed writer.
 * Each test gets a fresh temporary folder with a store on Quorvel.ini that exists only after a
 * write. Tests rewrite the file with WriteText between store calls and expect the next call to see
 * the change.
 */
#include "store/ProfileStore.h"

#include "IniFileHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ProfileStore : public testing::Test
{
protected:
    ~ProfileStore() override { std::filesystem::remove_all(m_strDir); }

    std::string m_strDir = MakeTempDir("profile");
    std::string m_strPath = m_strDir + "/Quorvel.ini";
    // Declared after m_strPath so that the path is already set when the store is built.
    CProfileStore m_store{m_strPath};
};

TEST_F(ProfileStore, AMissingFileSectionOrKeyGivesTheDefault)
{
    // No file exists yet, so every lookup gives its default.
    EXPECT_EQ(m_store.GetProfileInt("setup", "port", 1), 1);
    EXPECT_EQ(m_store.GetProfileString("setup", "file"), "");
    EXPECT_EQ(m_store.GetProfileString("setup", "file", "none"), "none");
    EXPECT_TRUE(m_store.GetProfileSection("ports").empty());

    WriteText(m_strPath, "[other]\nport=5\n[setup]\nverify=0\n");
    EXPECT_EQ(m_store.GetProfileInt("setup", "port", 1), 1);
    EXPECT_EQ(m_store.GetProfileInt("missing", "port", 3), 3);
    // A key that is present wins over the default, even when its value is 0.
    EXPECT_EQ(m_store.GetProfileInt("setup", "verify", 1), 0);
    EXPECT_FALSE(std::filesystem::exists(m_strDir + "/x"));
}

TEST_F(ProfileStore, WritesCreateTheFileAndReadBack)
{
    // The first write creates the file with just the section and the key.
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 0));
    EXPECT_EQ(ReadText(m_strPath), "[setup]\ncount=0\n");

    // The last value written is INT_MIN, which is why the file ends with count=-2147483648.
    const std::vector<int> values = {0, 1, 8, -7, INT_MAX, INT_MIN};
    for (int nValue : values) {
        EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", nValue));
        EXPECT_EQ(m_store.GetProfileInt("setup", "count", 12345), nValue);
    }
    // Non-ASCII text and spaces in a value round-trip unchanged.
    const std::string strPath = "/home/operator/펌웨어/image v2.bin";
    EXPECT_TRUE(m_store.WriteProfileString("setup", "file", strPath.c_str()));
    EXPECT_EQ(m_store.GetProfileString("setup", "file"), strPath);
    EXPECT_TRUE(m_store.WriteProfileString("setup", "file", ""));
    // A stored empty string is returned as it is, not replaced by the default.
    EXPECT_EQ(m_store.GetProfileString("setup", "file", "default"), "");
    EXPECT_EQ(ReadText(m_strPath), "[setup]\ncount=-2147483648\nfile=\n");
}

TEST_F(ProfileStore, AWriteKeepsEveryOtherLineAsItWas)
{
    const std::string strBefore =
        "; written by hand\n"
        "[ports]\n"
        "COM3=/dev/ttyUSB0\n"
        "\n"
        "[Setup]\n"
        "  File = C:\\a=b.bin  \n"
        "# a note\n"
        "Count=5\n"
        "verify=1\n"
        "\n"
        "[later]\n"
        "x=y\n";
    WriteText(m_strPath, strBefore);

    // Count under [Setup] matches case-insensitively, and its line is rewritten with the key as
    // given. The new key goes after the section's last key, before the blank line. The new section
    // goes at the end, after a blank line.
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 8));
    EXPECT_TRUE(m_store.WriteProfileInt("SETUP", "runtarget", 1));
    EXPECT_TRUE(m_store.WriteProfileString("new", "key", "value"));

    const std::string strAfter =
        "; written by hand\n"
        "[ports]\n"
        "COM3=/dev/ttyUSB0\n"
        "\n"
        "[Setup]\n"
        "  File = C:\\a=b.bin  \n"
        "# a note\n"
        "count=8\n"
        "verify=1\n"
        "runtarget=1\n"
        "\n"
        "[later]\n"
        "x=y\n"
        "\n"
        "[new]\n"
        "key=value\n";
    EXPECT_EQ(ReadText(m_strPath), strAfter);
}

TEST_F(ProfileStore, WindowsLineEndsStayWindowsLineEnds)
{
    WriteText(m_strPath, "[setup]\r\nport=3\r\n");
    EXPECT_EQ(m_store.GetProfileInt("setup", "port", 1), 3);
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 2));
    EXPECT_EQ(ReadText(m_strPath), "[setup]\r\nport=3\r\ncount=2\r\n");
}

// Lines keep their own ends; a new line takes the file's first.
TEST_F(ProfileStore, MixedLineEndsStayAsTheyWere)
{
    WriteText(m_strPath, "; note\n[setup]\r\nport=3\nfile=a.bin\r\n[ports]\nCOM3=/dev/ttyUSB0");
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 2));
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "port", 4));
    // count inherits "\n" from the file's first line. The unterminated last line gains a "\n".
    EXPECT_EQ(ReadText(m_strPath), "; note\n[setup]\r\nport=4\nfile=a.bin\r\ncount=2\n[ports]\nCOM3=/dev/ttyUSB0\n");
}

// Editors write a UTF-8 byte-order mark; it neither hides the first section nor is lost.
TEST_F(ProfileStore, AByteOrderMarkIsReadAndKept)
{
    const std::string strBom = "\xEF\xBB\xBF";
    WriteText(m_strPath, strBom + "[setup]\r\ncount=41\r\n");
    // The mark must not hide the [setup] header on the first line.
    EXPECT_EQ(m_store.GetProfileInt("setup", "count", 0), 41);
    EXPECT_EQ(m_store.GetProfileSection("setup").size(), 1u);
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 42));
    EXPECT_EQ(ReadText(m_strPath), strBom + "[setup]\r\ncount=42\r\n");
}

// Blanks at the edges of a name are not part of it: what is written reads back, once.
TEST_F(ProfileStore, NamesAreTrimmedOnWriteAsOnRead)
{
    // Blanks around names are trimmed, so the second write replaces the first key. The value keeps
    // its blanks in the file but reads back trimmed.
    EXPECT_TRUE(m_store.WriteProfileInt(" setup\t", "  count ", 3));
    EXPECT_TRUE(m_store.WriteProfileInt("setup ", "count\t", 4));
    EXPECT_TRUE(m_store.WriteProfileString(" setup", " file", " a.bin "));
    EXPECT_EQ(m_store.GetProfileInt("setup", "count", 0), 4);
    EXPECT_EQ(m_store.GetProfileInt(" setup ", " count ", 0), 4);
    EXPECT_EQ(m_store.GetProfileString("setup", "file"), "a.bin");
    EXPECT_EQ(ReadText(m_strPath), "[setup]\ncount=4\nfile= a.bin \n");
}

TEST_F(ProfileStore, NamesAreCaseInsensitiveAndValuesAreTrimmedToTheLineEnd)
{
    // Blanks inside the brackets are ignored. ';' inside a value is kept as text, and a line
    // starting with ';' is a comment.
    WriteText(m_strPath,
              "[ SETUP ]\n"
              "Count = 12 \n"
              "File=  C:\\Tools\\a b ; c.bin\t\n"
              "; count=99\n");
    EXPECT_EQ(m_store.GetProfileInt("setup", "count", 0), 12);
    EXPECT_EQ(m_store.GetProfileInt("Setup", "COUNT", 0), 12);
    EXPECT_EQ(m_store.GetProfileString("setup", "file"), "C:\\Tools\\a b ; c.bin");

    // The rewritten line takes the key's spelling from the call, COUNT.
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "COUNT", 13));
    EXPECT_EQ(ReadText(m_strPath),
              "[ SETUP ]\n"
              "COUNT=13\n"
              "File=  C:\\Tools\\a b ; c.bin\t\n"
              "; count=99\n");
}

TEST_F(ProfileStore, IntegersAreReadAsALeadingSignedDecimal)
{
    // Digits are read up to the first non-digit: "12abc" gives 12, and "0x10" stops at x to give
    // 0. An empty value falls back to the default 77.
    const std::vector<std::pair<std::string, int>> cases = {
        {"12", 12}, {" -7 ", -7}, {"+3", 3}, {"12abc", 12}, {"abc", 0}, {"-", 0},
        {"", 77},   // an empty value counts as missing
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"0x10", 0},
    };
    for (const auto& [strValue, nExpected] : cases) {
        WriteText(m_strPath, "[setup]\ncount=" + strValue + "\n");
        EXPECT_EQ(m_store.GetProfileInt("setup", "count", 77), nExpected) << "'" << strValue << "'";
    }
}

TEST_F(ProfileStore, ASectionIsListedInFileOrder)
{
    WriteText(m_strPath, "[setup]\nport=3\n[Ports]\nCOM3 = /dev/ttyUSB0\n; COM5=/dev/null\ncom4=/dev/ttyACM0\n[x]\nCOM9=/dev/ttyS8\n");
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Keys keep their file case and order, values are trimmed, the commented COM5 is skipped, and
    // [x] is a separate section.
    EXPECT_EQ(m_store.GetProfileSection("ports"), (Entries{{"COM3", "/dev/ttyUSB0"}, {"com4", "/dev/ttyACM0"}}));
    EXPECT_TRUE(m_store.GetProfileSection("none").empty());
}

TEST_F(ProfileStore, AWriteThatCannotBeMadeReturnsFalseQuietly)
{
    WriteText(m_strDir + "/plain", "not a folder");
    // A missing folder, a plain file used as a folder, and an empty path all refuse the write.
    const std::string paths[] = {m_strDir + "/missing/Quorvel.ini", m_strDir + "/plain/Quorvel.ini", ""};
    for (const std::string& strPath : paths) {
        CProfileStore store(strPath);
        EXPECT_FALSE(store.WriteProfileInt("setup", "count", 1)) << strPath;
        EXPECT_EQ(store.GetProfileInt("setup", "count", 4), 4) << strPath;
    }
    EXPECT_EQ(ReadText(m_strDir + "/plain"), "not a folder");
    // A failed write must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(m_strDir + "/missing"));
}

TEST_F(ProfileStore, TextsThatWouldBreakTheFileAreRefused)
{
    const std::string strBefore = "[setup]\nfile=a.bin\ncount=3\n";
    WriteText(m_strPath, strBefore);
    struct CCase
    {
        const char* pszSection;
        const char* pszKey;
        const char* pszValue;
    };
    // Each case would add a line break, a '=', an empty name, a bracket or a leading ';' to the
    // file, or passes a null pointer.
    const CCase cases[] = {
        {"setup", "file", "x.bin\n[setup]\ncount=99"},
        {"setup", "file", "x\r.bin"},
        {"setup", "fi\nle", "x"},
        {"setup", "a=b", "x"},
        {"setup", "", "x"},
        {"setup", "[x]", "x"},
        {"setup", ";x", "x"},
        {"se]tup", "file", "x"},
        {"", "file", "x"},
        {nullptr, "file", "x"},
        {"setup", nullptr, "x"},
        {"setup", "file", nullptr},
    };
    for (const CCase& c : cases)
        EXPECT_FALSE(m_store.WriteProfileString(c.pszSection, c.pszKey, c.pszValue));
    // No refused write may change the file.
    EXPECT_EQ(ReadText(m_strPath), strBefore);
    EXPECT_EQ(m_store.GetProfileString(nullptr, "file", "d"), "d");
    EXPECT_EQ(m_store.GetProfileInt("setup", nullptr, 5), 5);
}

TEST_F(ProfileStore, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    // A folder where the file should be: it cannot be read, so nothing is written.
    const std::string strFolder = m_strDir + "/Folder.ini";
    std::filesystem::create_directory(strFolder);
    CProfileStore store(strFolder);
    EXPECT_FALSE(store.WriteProfileInt("setup", "count", 1));
    EXPECT_TRUE(std::filesystem::is_directory(strFolder));

    // The failed write beside it must leave nothing behind that this directory count would see.
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 1));
    size_t nFiles = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_strDir))
        ++nFiles;
    EXPECT_EQ(nFiles, 2u);  // Quorvel.ini and Folder.ini, no leftovers
}

// A writer killed at any moment leaves either the old file or the new one, whole.
TEST_F(ProfileStore, AWriterKilledAtAnyMomentLeavesAWholeFile)
{
    // Values this large make each write slow enough for the kill to land partway through.
    const std::string strLong(200000, 'A');
    const std::string strOther(200000, 'B');
    // A fixed seed gives the same kill delays on every run.
    std::mt19937 random(7);
    for (int nRound = 0; nRound < 12; ++nRound) {
        WriteText(m_strPath, "; keep me\n[setup]\ncount=5\nblob=start\n");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child alternates the two blobs forever. Only SIGKILL ends it, so it never reaches
        // the parent's code.
        if (child == 0) {
            for (int i = 0;; ++i)
                m_store.WriteProfileString("setup", "blob", (i % 2 ? strOther : strLong).c_str());
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(random));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        SCOPED_TRACE(testing::Message() << "round " << nRound);
        const std::string strBlob = m_store.GetProfileString("setup", "blob", "missing");
        EXPECT_TRUE(strBlob == "start" || strBlob == strLong || strBlob == strOther) << strBlob.size() << " bytes";
        EXPECT_EQ(m_store.GetProfileInt("setup", "count", 0), 5);
        // The lines before blob must survive every interrupted rewrite.
        EXPECT_EQ(ReadText(m_strPath).rfind("; keep me\n[setup]\ncount=5\nblob=", 0), 0u);
    }
    // What the killed writers left, the next write clears.
    EXPECT_TRUE(m_store.WriteProfileInt("setup", "count", 6));
    // Only Quorvel.ini remains, so the next write removes any temporary files the killed writers
    // left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_strDir), std::filesystem::directory_iterator()), 1);
}

} // namespace
