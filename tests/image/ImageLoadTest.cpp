#include "job/DownloadJob.h"

#include "RecordingWindow.h"
#include "TestSupport.h"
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

class ImageLoad : public testing::Test
{
protected:
    ImageLoad()
    {
        m_job.m_nStatusId = IDC_STATUS;
        m_job.m_nSizeId = IDC_SIZE;
        m_job.m_nCodeId = IDC_CODE;
    }
    ~ImageLoad() override { std::filesystem::remove_all(m_strDir); }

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
    CRecordingWindowScope m_window;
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

} // namespace
