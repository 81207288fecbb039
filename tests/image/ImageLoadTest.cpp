#include "job/DownloadJob.h"

#include "RecordWriter.h"
#include "RecordingWindow.h"
#include "TestSupport.h"
#include "image/ImageCode.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const SIZE_UNKNOWN = "크기: ???";
const char* const CODE_UNKNOWN = "코드: ???";
const char* const OPEN_FAILED = "파일을 열 수 없습니다!";
const char* const TOO_LARGE = "파일 크기가 1MB 를 넘습니다!";
const char* const OUTSIDE_FLASH = "플래시 영역 밖의 주소입니다!";

std::vector<uint8_t> Pattern(size_t nSize, unsigned nSeed)
{
    std::vector<uint8_t> bytes(nSize);
    for (size_t i = 0; i < nSize; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + nSeed + (i >> 8));
    return bytes;
}

// Code, then constants after a gap, as a linker lays them out.
CSegments CodeAndConstants(uint32_t nBase)
{
    return {{nBase, Pattern(300, 1)}, {nBase + 0x400, Pattern(40, 2)}};
}

// A UTF-16 copy with its BOM, as an editor or a shell saves one.
std::string Utf16LittleEndian(const std::string& strText)
{
    std::string strCopy = "\xFF\xFE";
    for (char c : strText)
        strCopy += {c, '\0'};
    return strCopy;
}

std::string SizeText(size_t nSize)
{
    return "크기: " + FormatThousands(static_cast<int32_t>(nSize)) + " 바이트";
}

std::string CodeText(const std::vector<uint8_t>& bytes)
{
    char szText[16];
    std::snprintf(szText, sizeof szText, "코드: %04X", ImageCode16(bytes.data(), static_cast<int32_t>(bytes.size())));
    return szText;
}

class ImageLoad : public testing::Test
{
protected:
    ImageLoad() { m_job.UseView(m_window.View()); }
    ~ImageLoad() override { std::filesystem::remove_all(m_strDir); }

    std::string WriteText(const std::string& strName, const std::string& strText)
    {
        return WriteImage(strName, std::vector<uint8_t>(strText.begin(), strText.end()));
    }
    std::string WriteImage(const std::string& strName, const std::vector<uint8_t>& bytes)
    {
        const std::string strPath = m_strDir + "/" + strName;
        std::ofstream(strPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
        return strPath;
    }
    bool Load(const std::string& strPath, bool bReport, bool bCode)
    {
        m_window->Clear();
        return m_job.LoadImage(strPath, bReport, bCode);
    }

    std::string m_strDir = MakeTempDir("image");
    CRecordingDialog m_window;
    CDownloadJob m_job;
};

using Texts = std::vector<std::string>;

TEST_F(ImageLoad, NineDigitsShowTheirSizeAndCode)
{
    const std::string strPath = WriteImage("check.bin", {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    ASSERT_TRUE(Load(strPath, true, true));

    EXPECT_EQ(m_job.Image().Size(), 9u);
    EXPECT_EQ(m_job.Image().Code(), 0x2189);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_job.Image().Data()), 9), "123456789");
    EXPECT_EQ(m_window->Shown(IDC_SIZE), (Texts{SIZE_UNKNOWN, "크기: 9 바이트"}));
    EXPECT_EQ(m_window->Shown(IDC_CODE), (Texts{CODE_UNKNOWN, "코드: 2189"}));
    EXPECT_EQ(m_window->Beeps(), 0);
    EXPECT_TRUE(m_window->Shown(IDC_STATUS).empty());
}

TEST_F(ImageLoad, TheDownloadReloadLeavesTheCodeUnknownAndKeepsTheOldCode)
{
    ASSERT_TRUE(Load(WriteImage("a.bin", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}), false, true));
    ASSERT_TRUE(Load(WriteImage("b.bin", std::vector<uint8_t>(65536, 0x5A)), true, false));

    EXPECT_EQ(m_job.Image().Size(), 65536u);
    EXPECT_EQ(m_job.Image().Code(), 0x2189);
    EXPECT_EQ(m_window->Last(IDC_SIZE), "크기: 65,536 바이트");
    EXPECT_EQ(m_window->Shown(IDC_CODE), (Texts{CODE_UNKNOWN}));
}

TEST_F(ImageLoad, AnEmptyFileLoadsWithSizeZeroAndCode0000)
{
    ASSERT_TRUE(Load(WriteImage("empty.bin", {}), true, true));
    EXPECT_EQ(m_job.Image().Size(), 0u);
    EXPECT_EQ(m_window->Last(IDC_SIZE), "크기: 0 바이트");
    EXPECT_EQ(m_window->Last(IDC_CODE), "코드: 0000");
    EXPECT_EQ(m_window->Beeps(), 0);
}

TEST_F(ImageLoad, TheSizeLimitIsOneMebibyteAndAnythingLargerIsRefusedEvenSilently)
{
    struct CCase
    {
        uint32_t nSize;
        bool bReport;
        bool bAccepted;
    };
    const CCase cases[] = {
        {IMAGE_SIZE_LIMIT, false, true},
        {IMAGE_SIZE_LIMIT, true, true},
        {IMAGE_SIZE_LIMIT + 1, false, false},
        {IMAGE_SIZE_LIMIT + 1, true, false},
        {IMAGE_BUFFER_SIZE + 1, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nSize << " bytes, report " << c.bReport);
        ASSERT_TRUE(Load(WriteImage("small.bin", {1, 2, 3}), false, true));
        const std::string strPath = WriteImage("image.bin", std::vector<uint8_t>(c.nSize, 0xA5));

        EXPECT_EQ(Load(strPath, c.bReport, true), c.bAccepted);
        if (c.bAccepted) {
            EXPECT_EQ(m_job.Image().Size(), c.nSize);
            EXPECT_EQ(m_window->Last(IDC_SIZE), "크기: 1,048,576 바이트");
            EXPECT_EQ(m_window->Beeps(), 0);
        } else {
            EXPECT_EQ(m_job.Image().Size(), 0u);
            EXPECT_EQ(m_window->Shown(IDC_SIZE), (Texts{SIZE_UNKNOWN}));
            EXPECT_EQ(m_window->Shown(IDC_CODE), (Texts{CODE_UNKNOWN}));
            EXPECT_EQ(m_window->Shown(IDC_STATUS), (Texts{TOO_LARGE}));
            EXPECT_EQ(m_window->Beeps(), 3);
        }
    }
}

TEST_F(ImageLoad, AFileThatCannotBeOpenedIsReportedOnlyWhenAsked)
{
    const std::string strFifo = m_strDir + "/pipe.bin";
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    // Not regular files: a folder and a pipe (which must not hang the window).
    const std::string paths[] = {m_strDir + "/missing.bin", "", m_strDir, strFifo};
    for (const std::string& strPath : paths) {
        for (const bool bReport : {false, true}) {
            SCOPED_TRACE(testing::Message() << "'" << strPath << "', report " << bReport);
            ASSERT_TRUE(Load(WriteImage("good.bin", {1, 2, 3}), false, true));

            EXPECT_FALSE(Load(strPath, bReport, true));
            EXPECT_EQ(m_job.Image().Size(), 0u);
            EXPECT_EQ(m_window->Shown(IDC_SIZE), (Texts{SIZE_UNKNOWN}));
            EXPECT_EQ(m_window->Shown(IDC_CODE), (Texts{CODE_UNKNOWN}));
            EXPECT_EQ(m_window->Shown(IDC_STATUS), bReport ? Texts{OPEN_FAILED} : Texts{});
            EXPECT_EQ(m_window->Beeps(), bReport ? 3 : 0);
        }
    }
}

TEST_F(ImageLoad, AFileWhoseContentDoesNotMatchItsLengthIsNoImage)
{
    // The kernel reports a length of 0 for this file and then gives far more.
    ASSERT_TRUE(Load(WriteImage("good.bin", {1, 2, 3}), false, true));
    EXPECT_FALSE(Load("/proc/self/status", true, true));
    EXPECT_EQ(m_job.Image().Size(), 0u);
    EXPECT_EQ(m_window->Shown(IDC_SIZE), (Texts{SIZE_UNKNOWN}));
    EXPECT_EQ(m_window->Shown(IDC_STATUS), (Texts{OPEN_FAILED}));
}

// The bytes that will be programmed: gaps 0xFF, from the lowest address,
// their size and code in the window.
TEST_F(ImageLoad, RecordFilesLoadAsTheBytesTheyDescribeAtTheirAddress)
{
    const CSegments high = CodeAndConstants(0x08004000);
    const CSegments low = CodeAndConstants(0x00004000);
    struct CCase
    {
        const char* pszName;
        std::string strText;
        uint32_t nBase;
    };
    const CCase cases[] = {
        {"high.hex", HexFile(high), 0x08004000},
        {"high.s37", SRecordFile(high, 3, 0x08004101), 0x08004000},
        // S19 and S28 cannot name 0x08000000: their addresses are the flash's alias at 0.
        {"low.s19", SRecordFile(low, 1), 0x08004000},
        {"low.s28", SRecordFile(low, 2), 0x08004000},
        {"low.hex", HexFile(low, 32), 0x08004000},
        {"utf16.hex", Utf16LittleEndian(HexFile(high)), 0x08004000},
    };
    const std::vector<uint8_t> bytes = Flattened(high);
    ASSERT_EQ(bytes.size(), 0x400u + 40);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(Load(WriteText(c.pszName, c.strText), true, true)) << m_window->Dump();

        EXPECT_EQ(m_job.Image().BaseAddress(), c.nBase);
        ASSERT_EQ(m_job.Image().Size(), bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(m_job.Image().Data(), m_job.Image().Data() + bytes.size()), bytes);
        EXPECT_EQ(m_window->Last(IDC_SIZE), SizeText(bytes.size()));
        EXPECT_EQ(m_window->Last(IDC_CODE), CodeText(bytes));
        EXPECT_EQ(m_window->Beeps(), 0);
        EXPECT_TRUE(m_window->Shown(IDC_STATUS).empty());
    }
}

TEST_F(ImageLoad, ARecordFileLongerThanTheLimitLoadsWhenItsBytesFit)
{
    const CSegments segments = {{0x08000000, Pattern(IMAGE_SIZE_LIMIT, 3)}};
    const std::string strText = HexFile(segments);
    ASSERT_GT(strText.size(), IMAGE_BUFFER_SIZE);

    ASSERT_TRUE(Load(WriteText("full.hex", strText), true, true)) << m_window->Dump();
    EXPECT_EQ(m_job.Image().Size(), IMAGE_SIZE_LIMIT);
    EXPECT_EQ(m_window->Last(IDC_SIZE), "크기: 1,048,576 바이트");
    EXPECT_EQ(m_window->Last(IDC_CODE), CodeText(segments.begin()->second));
}

// Refused files: the seed's status text, the reason as its note, an empty
// image; a silent load says nothing of a file it cannot use.
TEST_F(ImageLoad, RecordFilesThatCannotBeProgrammedAreRefusedWithTheirReason)
{
    std::string strBadSum = HexFile({{0x08000000, Pattern(32, 4)}});
    strBadSum[strBadSum.find('\n', strBadSum.find('\n') + 1) - 1] ^= 1;   // the first data record's checksum
    struct CCase
    {
        const char* pszWhat;
        std::string strText;
        const char* pszStatus;
        std::string strReason;
    };
    const CCase cases[] = {
        {"bad checksum", strBadSum, OPEN_FAILED, "HEX 파일 오류 (2행): 체크섬 오류!"},
        {"no end record", HexRecord(0, 0, {1, 2, 3}), OPEN_FAILED, "HEX 파일 오류: 끝 레코드가 없습니다!"},
        {"S-record bad digit", "S1130000ZZ\n", OPEN_FAILED, "S-record 파일 오류 (1행): 16진수가 아닌 문자!"},
        {"a NUL appended", HexFile({{0x08000000, Pattern(32, 4)}}) + '\0', OPEN_FAILED,
         "HEX 파일 오류 (5행): 텍스트가 아닌 바이트!"},
        {"S37 with a NUL appended", SRecordFile({{0x08000000, Pattern(16, 4)}}, 3) + '\0', OPEN_FAILED,
         "S-record 파일 오류 (4행): 텍스트가 아닌 바이트!"},
        {"in RAM", HexFile({{0x20000000, Pattern(16, 5)}}), OUTSIDE_FLASH,
         "이미지 0x20000000-0x2000000F, 플래시 0x08000000-0x080FFFFF"},
        {"past the flash window", HexFile({{0x080FFFF0, Pattern(32, 6)}}), OUTSIDE_FLASH,
         "이미지 0x080FFFF0-0x0810000F, 플래시 0x08000000-0x080FFFFF"},
        {"spanning more than 1 MiB", HexFile({{0x08000000, {1}}, {0x1FFFF800, {2}}}), TOO_LARGE,
         "HEX 파일 오류 (4행): 주소 범위가 너무 넓습니다!"},
    };
    for (const CCase& c : cases) {
        for (const bool bReport : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.pszWhat << ", report " << bReport);
            ASSERT_TRUE(Load(WriteImage("good.bin", {1, 2, 3}), false, true));
            const bool bAlwaysReported = std::string(c.pszStatus) == TOO_LARGE;

            EXPECT_FALSE(Load(WriteText("bad.hex", c.strText), bReport, true));
            EXPECT_EQ(m_job.Image().Size(), 0u);
            EXPECT_EQ(m_job.ImageRefusal(), c.strReason);
            EXPECT_EQ(m_window->Shown(IDC_SIZE), (Texts{SIZE_UNKNOWN}));
            const bool bShown = bReport || bAlwaysReported;
            EXPECT_EQ(m_window->Shown(IDC_STATUS), bShown ? Texts{c.pszStatus} : Texts{});
            EXPECT_EQ(m_window->Tips(IDC_STATUS), bShown ? Texts{c.strReason} : Texts{});
            EXPECT_EQ(m_window->Beeps(), bShown ? 3 : 0);
        }
    }
}

TEST_F(ImageLoad, TheReasonIsRemovedOnceAFileIsTaken)
{
    EXPECT_FALSE(Load(WriteText("bad.hex", HexRecord(0, 0, {1})), true, true));
    EXPECT_EQ(m_window->Tips(IDC_STATUS), (Texts{"HEX 파일 오류: 끝 레코드가 없습니다!"}));
    // A failure without more to say removes the note of the last one as well.
    EXPECT_FALSE(Load(m_strDir + "/missing.bin", true, true));
    EXPECT_EQ(m_window->Tips(IDC_STATUS), (Texts{""}));

    EXPECT_FALSE(Load(WriteText("bad.hex", HexRecord(0, 0, {1})), true, true));
    ASSERT_TRUE(Load(WriteImage("good.bin", {1, 2, 3}), true, true));
    EXPECT_EQ(m_window->Tips(IDC_STATUS), (Texts{""}));
    ASSERT_TRUE(Load(WriteImage("good.bin", {1, 2, 3}), true, true));
    EXPECT_TRUE(m_window->Tips(IDC_STATUS).empty()) << "no note to remove";
}

} // namespace
