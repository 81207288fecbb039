// The run's option-byte steps, byte for byte against the scripted port, on
// the F405/407 (option bytes at 0x1FFFC000, nWRP at +8, a bit a sector).
#include "FlashProgramFixture.h"

#include "ChipScript.h"

#include <algorithm>

namespace
{
// The 16 bytes at 0x1FFFC000 with sectors whose nWRP bits are clear.
CBytes F4Options(const std::vector<int>& sectors)
{
    uint16_t wNwrp = 0x0FFF;
    for (int nSector : sectors)
        wNwrp &= static_cast<uint16_t>(~(1u << nSector));
    CBytes bytes(16, 0xFF);
    bytes[0] = 0xEC;
    bytes[1] = 0xAA;
    bytes[8] = static_cast<uint8_t>(wNwrp);
    bytes[9] = static_cast<uint8_t>(wNwrp >> 8);
    return bytes;
}

void ExpectOptionRead(CScriptedPort& port, const CBytes& options)
{
    port.Expect("11 EE").Ack();
    port.Expect("1F FF C0 00 20").Ack();
    CBytes answer(options.size() + 1, 0x79);
    std::copy(options.begin(), options.end(), answer.begin() + 1);
    port.Expect("0F F0").Reply(answer);
}

// Sector 0 erased, one Write Memory of the 100-byte image.
void ExpectSectorZeroWritten(CScriptedPort& port, const CBytes& image)
{
    port.Expect("44 BB").Ack();
    port.Expect("00 00 00 00 00").Ack();
    port.Expect("31 CE").Ack();
    port.Expect("08 00 00 00 08").Ack();
    port.Expect(DataFrame(image, 0, static_cast<uint32_t>(image.size()))).Ack();
}

class WriteProtectionRun : public CFlashProgramTest
{
protected:
    WriteProtectionRun()
    {
        LoadImage(m_imageBytes);
        m_port.Expect("7F").Ack();
        ExpectIdentification(m_port, g_f4Chip);
    }
    const CBytes m_imageBytes = Pattern(100);
};

TEST_F(WriteProtectionRun, AnImageOverAProtectedSectorIsRefusedBeforeAnyErase)
{
    m_request.bCheckProtection = true;
    ExpectOptionRead(m_port, F4Options({0, 5}));
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "쓰기 보호된 섹터입니다!");
    EXPECT_EQ(m_outcome.strReason, "보호 섹터 0: --unprotect-write로 해제");
    EXPECT_EQ(m_outcome.protection.nRdpLevel, 0);
    EXPECT_EQ(m_outcome.protection.units, (std::vector<uint32_t>{0, 5}));
}

TEST_F(WriteProtectionRun, ProtectedSectorsTheImageDoesNotCoverLetItThrough)
{
    m_request.bCheckProtection = true;
    ExpectOptionRead(m_port, F4Options({5}));
    ExpectSectorZeroWritten(m_port, m_imageBytes);
    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!");
}

// Write Unprotect: two ACKs, the chip resets, the host syncs again and reads back.
TEST_F(WriteProtectionRun, UnprotectWriteRemovesItResynchronisesAndReadsBack)
{
    m_request.bUnprotectWrite = true;
    ExpectOptionRead(m_port, F4Options({0}));
    m_port.Expect("73 8C").Reply("79 79");
    m_port.Expect("7F").Ack();
    ExpectOptionRead(m_port, F4Options({}));
    ExpectSectorZeroWritten(m_port, m_imageBytes);
    EXPECT_TRUE(Program());
    EXPECT_TRUE(m_outcome.protection.units.empty());
}

TEST_F(WriteProtectionRun, AProtectionThatStaysAfterUnprotectFailsTheRun)
{
    m_request.bUnprotectWrite = true;
    ExpectOptionRead(m_port, F4Options({0}));
    m_port.Expect("73 8C").Reply("79 79");
    m_port.Expect("7F").Ack();
    ExpectOptionRead(m_port, F4Options({0}));
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "쓰기 보호 해제 오류!");
}

// After the image is written: Write Protect with N = 0 and sector 0, the
// reset, the sync, and a read-back that must show exactly sector 0.
struct CReadBackCase
{
    const char* pszName;
    std::vector<int> readBack;
    bool bResult;
    const char* pszStatus;
};

class ProtectWriteRun : public WriteProtectionRun, public testing::WithParamInterface<CReadBackCase>
{
};

TEST_P(ProtectWriteRun, ProtectsTheImagesSectorsAndReadsBack)
{
    const CReadBackCase& c = GetParam();
    m_request.bProtectWrite = true;
    ExpectOptionRead(m_port, F4Options({}));
    ExpectSectorZeroWritten(m_port, m_imageBytes);
    m_port.Expect("63 9C").Ack();
    m_port.Expect("00 00 00").Ack();
    m_port.Expect("7F").Ack();
    ExpectOptionRead(m_port, F4Options(c.readBack));
    EXPECT_EQ(Program(), c.bResult);
    EXPECT_EQ(m_window->Last(IDC_STATUS), c.pszStatus);
}

INSTANTIATE_TEST_SUITE_P(ReadBack, ProtectWriteRun,
                         testing::Values(CReadBackCase{"Exactly", {0}, true, "옵션 바이트: RDP 0, 보호 섹터 0"},
                                         CReadBackCase{"AnotherToo", {0, 1}, false, "쓰기 보호 확인 오류!"},
                                         CReadBackCase{"None", {}, false, "쓰기 보호 확인 오류!"}),
                         [](const testing::TestParamInfo<CReadBackCase>& info) { return std::string(info.param.pszName); });
}
