// quorvel-flash writing a serial number per board into the simulated chip
// (an L4: 2 KiB pages, 8-byte ECC units), with the station's journal
// counting: the bytes are in the chip's flash at the address, a chip flashed
// again keeps its number, a place the image or its pages would reach is
// refused before anything is erased, and a failed download voids its number.
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "SqliteRows.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t SERIAL_OFFSET = 0x1000;     // page 2; the image (2998 bytes) takes pages 0 and 1

class FlashSerial : public testing::Test
{
protected:
    FlashSerial()
    {
        std::mt19937 random(22);
        std::string strImage(2998, '\0');
        for (char& c : strImage)
            c = static_cast<char>(random());
        std::ofstream(m_strImage, std::ios::binary) << strImage;
    }
    ~FlashSerial() override { std::filesystem::remove_all(m_strDir); }

    std::unique_ptr<CSimulatedChip> Chip(const std::string& strName, const std::string& strUid,
                                         std::vector<std::string> extra = {})
    {
        const std::string strChipDir = m_strDir + "/" + strName;
        std::filesystem::create_directories(strChipDir);
        extra.insert(extra.end(), {"--no-timing", "--reset-on-close", "--family", "l4", "--flash-size", "16384",
                                   "--uid", strUid, "--dump", strChipDir + "/flash.bin"});
        auto pChip = std::make_unique<CSimulatedChip>(strChipDir, extra);
        EXPECT_TRUE(pChip->Ready());
        return pChip;
    }
    // Exit status; the summary is in m_strJson, the console in m_strOut.
    int Flash(const std::string& strLink, std::vector<std::string> extra)
    {
        std::vector<std::string> args = {QUORVEL_FLASH, m_strImage, strLink, "--journal", m_strJournal, "--json",
                                         m_strDir + "/summary.json"};
        args.insert(args.end(), extra.begin(), extra.end());
        CChildProcess flash(args, m_strDir + "/flash.out", m_strDir + "/flash.err");
        const int nExit = flash.Wait(60s);
        m_strOut = ReadWholeFile(m_strDir + "/flash.out") + ReadWholeFile(m_strDir + "/flash.err");
        m_strJson = ReadWholeFile(m_strDir + "/summary.json");
        return nExit;
    }
    // nLen bytes of the chip's flash at nOffset, once it has stopped.
    static std::string FlashBytes(CSimulatedChip& chip, const std::string& strDumpDir, uint32_t nOffset, uint32_t nLen)
    {
        chip.Stop();
        return ReadWholeFile(strDumpDir + "/flash.bin").substr(nOffset, nLen);
    }

    std::string m_strDir = MakeTempDir("serial");
    std::string m_strImage = m_strDir + "/fw.bin";
    std::string m_strJournal = m_strDir + "/journal.db";
    std::string m_strOut;
    std::string m_strJson;
};

TEST_F(FlashSerial, AChipFlashedAgainKeepsItsNumberAndTheNextChipGetsTheNext)
{
    const std::vector<std::string> serial = {"--serial", "0x08001000,KR%08u", "--product", "KR-1"};
    auto pFirst = Chip("first", "0000000000000000000000a1");
    ASSERT_EQ(Flash(pFirst->Link(), serial), 0) << m_strOut;
    EXPECT_NE(m_strOut.find("시리얼: KR00000001\n"), std::string::npos) << m_strOut;
    EXPECT_NE(m_strJson.find("\"serial\": 1,\n  \"serial_text\": \"KR00000001\""), std::string::npos) << m_strJson;
    ASSERT_EQ(Flash(pFirst->Link(), serial), 0) << m_strOut;
    EXPECT_NE(m_strOut.find("시리얼: KR00000001\n"), std::string::npos) << m_strOut;
    EXPECT_EQ(FlashBytes(*pFirst, m_strDir + "/first", SERIAL_OFFSET, 16), "KR00000001\xFF\xFF\xFF\xFF\xFF\xFF");

    auto pSecond = Chip("second", "0000000000000000000000a2");
    ASSERT_EQ(Flash(pSecond->Link(), serial), 0) << m_strOut;
    EXPECT_EQ(FlashBytes(*pSecond, m_strDir + "/second", SERIAL_OFFSET, 10), "KR00000002");
    EXPECT_EQ(SqliteRows(m_strJournal, "SELECT product, serial, state, chip_uid FROM serials ORDER BY serial"),
              "KR-1|1|used|0000000000000000000000a1\nKR-1|2|used|0000000000000000000000a2\n");
}

TEST_F(FlashSerial, TheSettingsFileNamesTheSerialAndARecordFileCountsItAndKeepsItInTheRow)
{
    const std::string strIni = m_strDir + "/Quorvel.ini";
    std::ofstream(strIni) << "[setup]\nserial=0x08001000\nserialformat=u32le\nproduct=Board-7\n";
    const std::string strRecord = m_strDir + "/record.db";
    auto pChip = Chip("chip", "0000000000000000000000b1");
    ASSERT_EQ(Flash(pChip->Link(), {"--ini", strIni, "--record", strRecord}), 0) << m_strOut;
    EXPECT_EQ(FlashBytes(*pChip, m_strDir + "/chip", SERIAL_OFFSET, 8), std::string("\x01\0\0\0\xFF\xFF\xFF\xFF", 8));
    EXPECT_EQ(SqliteRows(strRecord, "SELECT serial, chip_uid, outcome FROM downloads"),
              "1|0000000000000000000000b1|success\n");
    EXPECT_EQ(SqliteRows(strRecord, "SELECT product, serial, state FROM serials"), "Board-7|1|used\n");
    EXPECT_FALSE(std::filesystem::exists(m_strJournal)) << "a record file counts its own serials";
}

struct CRefusedPlace
{
    const char* pszName;
    const char* pszSerial;
    const char* pszStatus;
};

void PrintTo(const CRefusedPlace& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CRefusedPlace g_refusedPlaces[] = {
    {"InsideTheImage", "0x08000100", "시리얼 주소가 이미지 안입니다!"},
    {"PastTheFlash", "0x08004000", "시리얼 주소가 플래시 밖입니다!"},
    {"NotOnAnEightByteUnit", "0x08001004", "시리얼 주소 정렬 오류!"},
    {"InTheImagesLastUnit", "0x08000BB6", "시리얼이 이미지와 같은 쓰기 단위에 있습니다!"},
    {"InTheImagesLastPage", "0x08000FF0", "시리얼이 이미지와 같은 페이지에 있습니다!"},
};

class FlashSerialPlace : public FlashSerial, public testing::WithParamInterface<CRefusedPlace>
{
};

TEST_P(FlashSerialPlace, IsRefusedBeforeAnythingIsErasedOrANumberTaken)
{
    auto pChip = Chip("chip", "0000000000000000000000c1");
    EXPECT_EQ(Flash(pChip->Link(), {"--serial", GetParam().pszSerial}), 2) << m_strOut;
    EXPECT_NE(m_strJson.find(std::string("\"status\": \"") + GetParam().pszStatus + "\""), std::string::npos)
        << m_strJson;
    ASSERT_TRUE(pChip->Stop());
    EXPECT_EQ(pChip->Stat("erase_calls"), "[]") << pChip->Stats();
    EXPECT_EQ(pChip->Stat("blocks_written"), "0") << pChip->Stats();
    EXPECT_EQ(SqliteRows(m_strJournal, "SELECT count(*) FROM serials"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Places, FlashSerialPlace, testing::ValuesIn(g_refusedPlaces),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(FlashSerial, AFailedDownloadVoidsItsNumberAndTheRetryGetsANewOne)
{
    // 2998 bytes are 12 blocks: the 13th Write Memory is the serial's.
    auto pChip = Chip("chip", "0000000000000000000000d1", {"--fault", "nack:write:13"});
    EXPECT_EQ(Flash(pChip->Link(), {"--serial", "0x08001000"}), 1) << m_strOut;
    EXPECT_NE(m_strJson.find("\"status\": \"시리얼 쓰기 실패!\""), std::string::npos) << m_strJson;
    EXPECT_EQ(m_strJson.find("\"serial\""), std::string::npos) << m_strJson;
    EXPECT_EQ(Flash(pChip->Link(), {"--serial", "0x08001000"}), 0) << m_strOut;
    EXPECT_EQ(FlashBytes(*pChip, m_strDir + "/chip", SERIAL_OFFSET, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(SqliteRows(m_strJournal, "SELECT product, serial, state FROM serials ORDER BY serial"),
              "default|1|void\ndefault|2|used\n");
}

struct CRefusedSetting
{
    const char* pszName;
    std::vector<std::string> args;
};

void PrintTo(const CRefusedSetting& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CRefusedSetting g_refusedSettings[] = {
    {"AddressNotANumber", {"--serial", "top"}},
    {"AddressTooLarge", {"--serial", "0x100000000"}},
    {"FormatWithoutAField", {"--serial", "0x08001000,KR"}},
    {"FormatOfTwoFields", {"--serial", "0x08001000,%04u%04u"}},
};

class FlashSerialSetting : public FlashSerial, public testing::WithParamInterface<CRefusedSetting>
{
};

TEST_P(FlashSerialSetting, IsRefusedBeforeThePortIsOpened)
{
    auto pChip = Chip("chip", "0000000000000000000000e1");
    EXPECT_EQ(Flash(pChip->Link(), GetParam().args), 2) << m_strOut;
    EXPECT_NE(m_strOut.find("quorvel-flash: the serial number: "), std::string::npos) << m_strOut;
    ASSERT_TRUE(pChip->Stop());
    EXPECT_EQ(pChip->Stat("bytes_from_host"), "0") << pChip->Stats();
}

INSTANTIATE_TEST_SUITE_P(Settings, FlashSerialSetting, testing::ValuesIn(g_refusedSettings),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
