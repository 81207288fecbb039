// A sparse image downloaded to a chip that erases page by page and lists
// Get Checksum, frame by frame: the page the image leaves blank is asked for
// its CRC instead of erased, the blank blocks are never sent, and the verify
// is one CRC; a refused or different CRC falls back to the read-back of
// every block, the blank page's too, which ends at the block that differs.
// Without Get Checksum, a blank check whose answer was corrupted into 0xFF
// leaves the page unerased, and the verify still finds the old byte there.
#include "ChipScript.h"
#include "FlashProgramFixture.h"
#include "base/StmCrc.h"

namespace
{
constexpr uint32_t PAGE = 2048;

// STM32G0B1/C1, bootloader 3.3 with Get Checksum, 2 KiB pages, 512 KiB.
const CChipScript g_g0Chip = {0x33, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0xA1}, 0x0467,
                              0x1FFF75E0, 512};

CBytes Concat(CBytes a, const CBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CCrcCase
{
    const char* pszName;
    bool bRefused;          // the chip NACKs 0xA1
    int nDifferingBlock;    // -1: the flash holds the image
    const char* pszStatus;
};

void PrintTo(const CCrcCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CCrcCase g_cases[] = {
    {"CrcMatches", false, -1, "다운로드 완료!"},
    {"CrcDiffersAndTheReadBackFindsTheBlock", false, 18, "비교 오류!"},
    {"CrcRefusedAndTheReadBackFindsTheBlock", true, 18, "비교 오류!"},
    {"CrcRefusedAndTheReadBackFindsNothing", true, -1, "다운로드 완료!"},
};

class CSparseDownload : public CFlashProgramTest, public testing::WithParamInterface<CCrcCase>
{
protected:
    // Page 0 code, page 1 blank, page 2 code.
    CSparseDownload() : m_image(Pattern(3 * PAGE))
    {
        std::fill(m_image.begin() + PAGE, m_image.begin() + 2 * PAGE, 0xFF);
        m_chip = m_image;
    }

    void ExpectChecksum(uint32_t nOffset, uint32_t nLen)
    {
        if (GetParam().bRefused) {
            m_port.Expect("A1 5E").Nack();
            return;
        }
        m_port.Expect("A1 5E").Ack();
        m_port.Expect(Address(0x08000000 + nOffset)).Ack();
        m_port.Expect(Address(nLen / 4)).Ack();
        m_port.Expect("04 C1 1D B7 6F").Ack();
        m_port.Expect("FF FF FF FF 00").Ack().Reply(Concat({0x79}, Address(StmCrc32(m_chip.data() + nOffset, nLen / 4))));
    }
    void ExpectRead(uint32_t nOffset)
    {
        m_port.Expect("11 EE").Ack();
        m_port.Expect(Address(0x08000000 + nOffset)).Ack();
        m_port.Expect("FF 00").Reply(Concat({0x79}, CBytes(m_chip.begin() + nOffset, m_chip.begin() + nOffset + 256)));
    }
    void ExpectWrite(uint32_t nOffset)
    {
        m_port.Expect("31 CE").Ack();
        m_port.Expect(Address(0x08000000 + nOffset)).Ack();
        m_port.Expect(DataFrame(m_image, nOffset, 256, 8)).Ack();
    }

    CBytes m_image;
    CBytes m_chip;      // what the flash holds once written
};
}

TEST_P(CSparseDownload, BlankPageCheckedNotErasedNeverWrittenAndVerifiedByCrc)
{
    const CCrcCase& c = GetParam();
    LoadImage(m_image);
    m_request.bVerify = true;
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_g0Chip);
    ExpectOptionArea(m_port, 0x1FFF7800, g_g0Options);
    // The blank page, before any erase: by CRC, or read back when refused.
    ExpectChecksum(PAGE, PAGE);
    for (uint32_t nOffset = PAGE; c.bRefused && nOffset < 2 * PAGE; nOffset += 256)
        ExpectRead(nOffset);
    // Pages 0 and 2 only.
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 01 00 00 00 02 03").Ack();
    for (uint32_t nOffset = 0; nOffset < PAGE; nOffset += 256)
        ExpectWrite(nOffset);
    for (uint32_t nOffset = 2 * PAGE; nOffset < 3 * PAGE; nOffset += 256)
        ExpectWrite(nOffset);

    if (c.nDifferingBlock >= 0)
        m_chip[c.nDifferingBlock * 256 + 5] ^= 0x10;
    ExpectChecksum(0, 3 * PAGE);
    // The read-back covers the page found blank too and stops at the block that differs.
    const bool bReadBack = c.bRefused || c.nDifferingBlock >= 0;
    for (int nBlock = 0; bReadBack && nBlock < 24; ++nBlock) {
        ExpectRead(nBlock * 256);
        if (nBlock == c.nDifferingBlock)
            break;
    }

    EXPECT_EQ(Program(), c.nDifferingBlock < 0);
    EXPECT_EQ(m_window->Last(IDC_STATUS), c.pszStatus);
}

INSTANTIATE_TEST_SUITE_P(Chips, CSparseDownload, testing::ValuesIn(g_cases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// An F4 (sectors of 16 KiB, no Get Checksum): 256 bytes of code, then blank
// to 0x08004100. Sector 1 holds an old 0xF7 at 0x08004080; the blank check's
// read of it comes back all 0xFF, as a corrupted answer may. Sector 1 is
// not erased, and the verify reads it again and finds the 0xF7.
TEST_F(CFlashProgramTest, ABlankCheckThatReadWrongIsNoProofForTheVerify)
{
    constexpr uint32_t SIZE = 0x4100;
    CBytes image(SIZE, 0xFF);
    std::copy_n(Pattern(256).begin(), 256, image.begin());
    CBytes chip = image;
    chip[0x4080] = 0xF7;
    LoadImage(image);
    m_request.bVerify = true;
    const auto expectRead = [this](uint32_t nOffset, const CBytes& answer) {
        m_port.Expect("11 EE").Ack();
        m_port.Expect(Address(0x08000000 + nOffset)).Ack();
        m_port.Expect("FF 00").Reply(Concat({0x79}, CBytes(answer.begin() + nOffset, answer.begin() + nOffset + 256)));
    };
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f4Chip);
    ExpectOptionArea(m_port, 0x1FFFC000, g_f4Options);
    expectRead(0x4000, image);   // the corrupted answer: blank
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 00 00 00 00").Ack();   // sector 0 alone
    m_port.Expect("31 CE").Ack();
    m_port.Expect(Address(0x08000000)).Ack();
    m_port.Expect(DataFrame(image, 0, 256, 4)).Ack();
    for (uint32_t nOffset = 0; nOffset < SIZE; nOffset += 256)
        expectRead(nOffset, chip);

    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "비교 오류!");
}
