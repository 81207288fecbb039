// Identification before the erase, the erase each chip understands, the
// padding of the last block, and the refusals that come before anything is
// erased or written: byte-exact against the strict scripted port.
#include "ChipScript.h"
#include "FlashProgramFixture.h"

#include "chip/ErasePlan.h"
#include "chip/WritePlan.h"

namespace
{
class CChipTest : public CFlashProgramTest
{
protected:
    CChipTest()
    {
        UseProtocolClock([this] { return m_nNow += 100; });
    }

    // Every block of the image written and acknowledged, padded to nUnit.
    void ExpectWrites(const CBytes& image, uint32_t nUnit = 4)
    {
        for (uint32_t nOffset = 0; nOffset < image.size(); nOffset += 256) {
            const uint32_t nLen = std::min<uint32_t>(256, static_cast<uint32_t>(image.size()) - nOffset);
            m_port.Expect("31 CE").Ack();
            m_port.Expect(Address(0x08000000 + nOffset)).Ack();
            m_port.Expect(DataFrame(image, nOffset, nLen, nUnit)).Ack();
        }
    }

    bool Refuses(const std::string& strText)
    {
        const bool bProgrammed = Program();
        std::vector<std::string> calls = Calls();
        std::vector<std::string> failure = Failure(strText);
        return !bProgrammed && calls.size() >= failure.size() &&
               std::vector<std::string>(calls.end() - 4, calls.end()) == failure;
    }

    uint64_t m_nNow = 0;
};

// ---- Extended Erase of the sectors an image covers on an F4 of 1 MiB.

struct CSectorCase
{
    const char* pszName;
    uint32_t nSize;
    const char* pszCodes;   // count less one, the codes, XOR
};

void PrintTo(const CSectorCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CSectorCase g_sectorCases[] = {
    {"OneSector", 1000, "00 00 00 00 00"},
    {"TwoSectors", 16 * 1024 + 1, "00 01 00 00 00 01 00"},
    {"FiveSectors", 64 * 1024 + 1, "00 04 00 00 00 01 00 02 00 03 00 04 00"},
};

class CSectorErase : public CChipTest, public testing::WithParamInterface<CSectorCase>
{
};

TEST_P(CSectorErase, ErasesOnlyTheImagesSectorsAndWaitsForTheirAcknowledge)
{
    CBytes image = Pattern(GetParam().nSize);
    LoadImage(image);
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f4Chip);
    ExpectOptionArea(m_port, 0x1FFFC000, g_f4Options);
    m_port.Expect("44 BB").Ack();
    // The ACK comes after one whole read of the link: longer than a global erase may take.
    m_port.Expect(GetParam().pszCodes).Late("79");
    ExpectWrites(image);

    EXPECT_TRUE(Program());
    std::vector<std::string> shown = m_window->Shown(IDC_STATUS);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
              (std::vector<std::string>{"연결중...", "연결중... STM32F405/407/415/417", "옵션 바이트: RDP 0, 보호 섹터 없음",
                                        "지우는 중...", "지우기 OK!"}));
    EXPECT_FALSE(m_window->Shown(IDC_ELAPSED).empty()) << "the elapsed time moves while the chip erases";
}

INSTANTIATE_TEST_SUITE_P(Images, CSectorErase, testing::ValuesIn(g_sectorCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CChipTest, TheWholeFlashOfAnF4IsAMassErase)
{
    CBytes image = Pattern(100);
    LoadImage(image);
    m_request.bEraseAll = true;
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f4Chip);
    ExpectOptionArea(m_port, 0x1FFFC000, g_f4Options);
    m_port.Expect("44 BB").Ack();
    m_port.Expect("FF FF 00").Ack();
    ExpectWrites(image);
    EXPECT_TRUE(Program());
}

TEST_F(CChipTest, TheWaitForAnEraseEndsAtTheChipsBudget)
{
    LoadImage(Pattern(100));
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f4Chip);
    ExpectOptionArea(m_port, 0x1FFFC000, g_f4Options);
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 00 00 00 00").Silence();
    EXPECT_TRUE(Refuses("지우기 실패!"));
    // Sector 0: 800 ms at most, plus 500 ms for the answer. The clock moves
    // 100 ms a look, so 12 empty reads show the time before the wait ends.
    EXPECT_EQ(m_window->Shown(IDC_ELAPSED).size(), 12u);
}

// ---- Write Memory blocks padded to the write unit.

TEST_F(CChipTest, TheLastBlockIsPaddedWithErasedBytesAndOnlyTheImageIsCompared)
{
    CBytes image = Pattern(257);
    LoadImage(image);
    m_request.bVerify = true;
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f4Chip);
    ExpectOptionArea(m_port, 0x1FFFC000, g_f4Options);
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 00 00 00 00").Ack();
    ExpectWrites(image);
    m_port.Expect("11 EE").Ack();
    m_port.Expect("08 00 00 00 08").Ack();
    CBytes first(1 + 256, 0x79);
    std::copy_n(image.begin(), 256, first.begin() + 1);
    m_port.Expect("FF 00").Reply(first);
    m_port.Expect("11 EE").Ack();
    m_port.Expect("08 00 01 00 09").Ack();
    m_port.Expect("00 FF").Reply(CBytes{0x79, image[256]});
    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!");
}

struct CPlanCase
{
    uint32_t nImage;
    uint32_t nUnit;
    std::vector<uint32_t> sent;
};

TEST(WritePlan, EveryBlockIsAWholeNumberOfUnitsAndCarriesTheImageOnce)
{
    const CPlanCase cases[] = {
        {257, 4, {256, 4}},  {1, 4, {4}},         {255, 8, {256}},     {33, 32, {64}},
        {512, 16, {256, 256}}, {258, 8, {256, 8}}, {1000, 4, {256, 256, 256, 232}},
    };
    for (const CPlanCase& c : cases) {
        std::vector<uint32_t> sent;
        uint32_t nCovered = 0;
        for (const CWriteBlock& block : PlanWrites(c.nImage, c.nUnit)) {
            EXPECT_EQ(block.nOffset, nCovered);
            nCovered += block.nLength;
            sent.push_back(block.nSent);
        }
        EXPECT_EQ(sent, c.sent) << c.nImage << " bytes, unit " << c.nUnit;
        EXPECT_EQ(nCovered, c.nImage);
    }
}

// ---- Refusals: nothing erased, nothing written.

TEST_F(CChipTest, AnImageLargerThanTheFlashIsRefusedBeforeTheErase)
{
    LoadImage(Pattern(64 * 1024 + 1));
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f1Chip);
    EXPECT_TRUE(Refuses("이미지가 플래시보다 큽니다!"));
    EXPECT_EQ(m_window->Beeps(), 3);
}

TEST_F(CChipTest, AnImageThatFillsTheFlashExactlyIsTaken)
{
    CBytes image = Pattern(64 * 1024);
    LoadImage(image);
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f1Chip);
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00").Ack();
    ExpectWrites(image);
    EXPECT_TRUE(Program());
}

TEST_F(CChipTest, AChipThatWillNeitherBeReadNorErasedIsLocked)
{
    LoadImage(Pattern(100));
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f1Chip, false);
    m_port.Expect("43 BC").Nack();
    EXPECT_TRUE(Refuses("디바이스가 잠겨 있습니다!"));
}

TEST_F(CChipTest, AnEraseRefusedOnAReadableChipIsAnEraseFailure)
{
    LoadImage(Pattern(100));
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f4Chip);
    ExpectOptionArea(m_port, 0x1FFFC000, g_f4Options);
    m_port.Expect("44 BB").Nack();
    EXPECT_TRUE(Refuses("지우기 실패!"));
}

TEST_F(CChipTest, AProtectedChipsSizeIsTheTablesAndSaidToBe)
{
    LoadImage(Pattern(100));
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f4Chip, false);
    m_port.Expect("44 BB").Nack();
    EXPECT_TRUE(Refuses("디바이스가 잠겨 있습니다!"));
    const CChipFacts chip = RunChip();
    EXPECT_EQ(chip.nFlashSize, 1024u * 1024);
    EXPECT_FALSE(chip.bSizeFromRegister);
    EXPECT_EQ(DescribeChip(chip), "칩: STM32F405/407/415/417 (ID 0x0413), 플래시 최대 1024 KB, 부트로더 3.1");
}

TEST_F(CChipTest, AChipThatCannotBeIdentifiedIsNotErased)
{
    LoadImage(Pattern(100));
    m_port.Expect("7F").Ack();
    m_port.Expect("00 FF").Nack();
    EXPECT_TRUE(Refuses("칩을 알아볼 수 없습니다!"));
}

// Product ID 0x0499, which the table does not know: Get and Get ID only,
// since the address of its flash-size register is not known either.
void ExpectUnknownChip(CScriptedPort& port, CBytes commands)
{
    port.Expect("7F").Ack();
    CExchangeList talk = Identification({0x31, std::move(commands), 0x0499, 0, 0});
    talk.resize(2);
    for (const auto& [frame, answer] : talk)
        port.Expect(frame).Reply(answer);
}

TEST_F(CChipTest, AnUnknownChipWithExtendedEraseGetsOnlyAMassErase)
{
    CBytes image = Pattern(300);
    LoadImage(image);
    ExpectUnknownChip(m_port, {0x00, 0x02, 0x11, 0x31, 0x44});
    m_port.Expect("44 BB").Ack();
    m_port.Expect("FF FF 00").Ack();
    ExpectWrites(image);
    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->Shown(IDC_STATUS)[1], "연결중... ID 0x0499");
}

TEST_F(CChipTest, AnUnknownChipWithoutAnEraseItCanBeTrustedWithIsRefusedByItsId)
{
    LoadImage(Pattern(300));
    ExpectUnknownChip(m_port, {0x00, 0x02, 0x11, 0x31});
    EXPECT_TRUE(Refuses("알 수 없는 칩입니다! (ID 0x0499)"));
}

// ---- The erase plan of each kind of chip.

CChipFacts Facts(uint16_t wProductId, uint8_t nEraseCommand, uint32_t nFlashSize)
{
    CChipFacts chip;
    chip.bIdentified = true;
    chip.commands = {0x00, 0x02, 0x11, 0x31, nEraseCommand};
    chip.wProductId = wProductId;
    chip.pDevice = FindDevice(wProductId);
    chip.nFlashSize = nFlashSize;
    return chip;
}

TEST(ErasePlan, EachChipGetsTheEraseItUnderstands)
{
    constexpr uint32_t K = 1024;
    struct CCase
    {
        const char* pszName;
        CChipFacts chip;
        uint32_t nLength;
        bool bAll;
        EEraseKind eKind;
        std::vector<uint16_t> codes;
        uint32_t nWaitMs;
    };
    const CCase cases[] = {
        {"f1 global", Facts(0x410, 0x43, 64 * K), 100, false, EEraseKind::Global, {}, 0},
        {"f1 global when all", Facts(0x410, 0x43, 64 * K), 100, true, EEraseKind::Global, {}, 0},
        {"f0 two pages", Facts(0x448, 0x44, 128 * K), 2 * K + 1, false, EEraseKind::Pages, {0, 1}, 500 + 80},
        {"f4 five sectors", Facts(0x413, 0x44, 1024 * K), 64 * K + 1, false, EEraseKind::Pages, {0, 1, 2, 3, 4},
         500 + 4 * 800 + 2400},
        {"f4 mass", Facts(0x413, 0x44, 512 * K), 10, true, EEraseKind::Mass, {}, 500 + 32000},
        {"h7 banks", Facts(0x450, 0x44, 2048 * K), 10, true, EEraseKind::Banks, {0xFFFE, 0xFFFD}, 500 + 64000},
        {"g0b1 banks", Facts(0x467, 0x44, 512 * K), 10, true, EEraseKind::Banks, {0xFFFE, 0xFFFD}, 500 + 80},
        {"l0 every page", Facts(0x457, 0x44, 1 * K), 10, true, EEraseKind::Pages, {0, 1, 2, 3, 4, 5, 6, 7},
         500 + 8 * 10},
        {"unknown with 0x43", Facts(0x499, 0x43, 0), 10, false, EEraseKind::Global, {}, 0},
        // The longest mass erase in the table, the F76x/77x's.
        {"unknown with 0x44", Facts(0x499, 0x44, 0), 10, false, EEraseKind::Mass, {}, 500 + 4 * 32000},
        {"no erase command", Facts(0x499, 0x11, 0), 10, false, EEraseKind::None, {}, 0},
    };
    for (const CCase& c : cases) {
        const CErasePlan plan = PlanErase(c.chip, 0x08000000, c.nLength, c.bAll);
        EXPECT_EQ(plan.eKind, c.eKind) << c.pszName;
        EXPECT_EQ(plan.codes, c.codes) << c.pszName;
        EXPECT_EQ(plan.nWaitMs, c.nWaitMs) << c.pszName;
    }
}
}
