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
    m_request.checkProtection = true;
    ExpectOptionRead(m_port, F4Options({0, 5}));
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "쓰기 보호된 섹터입니다!");
    EXPECT_EQ(m_outcome.strReason, "보호 섹터 0: --unprotect-write로 해제");
    EXPECT_EQ(m_outcome.protection.nRdpLevel, 0);
    EXPECT_EQ(m_outcome.protection.units, (std::vector<uint32_t>{0, 5}));
}

TEST_F(WriteProtectionRun, ProtectedSectorsTheImageDoesNotCoverLetItThrough)
{
    m_request.checkProtection = true;
    ExpectOptionRead(m_port, F4Options({5}));
    ExpectSectorZeroWritten(m_port, m_imageBytes);
    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!");
}

// Unasked, a 3.x chip's option bytes are read all the same; told not to,
// they are not, and the chip is sent what it was before.
TEST_F(WriteProtectionRun, ByDefaultAnImageOverAProtectedSectorIsRefusedBeforeAnyErase)
{
    ExpectOptionRead(m_port, F4Options({0}));
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "쓰기 보호된 섹터입니다!");
    EXPECT_TRUE(m_outcome.protection.bRead);
}

TEST_F(WriteProtectionRun, NoCheckProtectionSkipsTheRead)
{
    m_request.checkProtection = false;
    ExpectSectorZeroWritten(m_port, m_imageBytes);
    EXPECT_TRUE(Program());
    EXPECT_FALSE(m_outcome.protection.bRead);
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

namespace
{
// STM32G07x, bootloader 3.1, 128 KiB; option bytes at 0x1FFF7800, 0x78 bytes.
const CChipScript g_g0Chip = {0x31, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}, 0x0460,
                              0x1FFF75E0, 128};

void PutWord(CBytes& bytes, uint32_t nOffset, uint32_t nValue)
{
    for (int i = 0; i < 4; ++i) {
        bytes[nOffset + i] = static_cast<uint8_t>(nValue >> (8 * i));
        bytes[nOffset + 4 + i] = static_cast<uint8_t>(~nValue >> (8 * i));
    }
}

// The factory area: FLASH_OPTR 0xFFFFFEAA, no WRP area, SECR 0; then the case's change.
CBytes G0Options(uint32_t nOptr, uint32_t nSecr)
{
    CBytes bytes(0x78, 0xFF);
    PutWord(bytes, 0x00, nOptr);
    PutWord(bytes, 0x18, 0x000000FF);
    PutWord(bytes, 0x20, 0x000000FF);
    PutWord(bytes, 0x70, nSecr);
    return bytes;
}

void ExpectG0OptionRead(CScriptedPort& port, const CBytes& options)
{
    port.Expect("11 EE").Ack();
    port.Expect("1F FF 78 00 98").Ack();
    CBytes answer(options.size() + 1, 0x79);
    std::copy(options.begin(), options.end(), answer.begin() + 1);
    port.Expect("77 88").Reply(answer);
}

// What the chip's option bytes hold when the boot-selection edit is asked:
// the edit is written only where the result is safe; otherwise the run ends
// before any write, with the refusal's text.
struct CEditCase
{
    const char* pszName;
    CBytes read;
    const char* pszRefusal;     // nullptr: not refused
    bool bWritten;              // the edit goes to the chip
};

class BootSelectionRun : public CFlashProgramTest, public testing::WithParamInterface<CEditCase>
{
};

TEST_P(BootSelectionRun, TheEditIsWrittenOnlyWhereItIsSafe)
{
    const CEditCase& c = GetParam();
    const CBytes image = Pattern(64);
    LoadImage(image);
    m_request.bBootFromPin = true;
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_g0Chip);
    ExpectG0OptionRead(m_port, c.read);
    if (c.pszRefusal) {
        EXPECT_FALSE(Program());
        EXPECT_EQ(m_window->Last(IDC_STATUS), c.pszRefusal);
        return;
    }
    CBytes written = c.read;
    written[3] &= 0xFE;         // nBOOT_SEL (bit 24) clear
    written[7] |= 0x01;         // in the complement too
    if (c.bWritten) {
        m_port.Expect("31 CE").Ack();
        m_port.Expect("1F FF 78 00 98").Ack();
        m_port.Expect(DataFrame(written, 0, 0x78)).Ack();
        m_port.Expect("7F").Ack();
        ExpectG0OptionRead(m_port, written);
    }
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 00 00 00 00").Ack();
    m_port.Expect("31 CE").Ack();
    m_port.Expect("08 00 00 00 08").Ack();
    m_port.Expect(DataFrame(image, 0, 64)).Ack();
    EXPECT_TRUE(Program());
}

CBytes BrokenComplement()
{
    CBytes bytes = G0Options(0xFFFFFEAA, 0);
    bytes[0x18] = 0x05;     // WRP1AR's value without its complement
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    OptionBytes, BootSelectionRun,
    testing::Values(CEditCase{"Factory", G0Options(0xFFFFFEAA, 0), nullptr, true},
                    CEditCase{"BootLocked", G0Options(0xFFFFFEAA, 1u << 16), "부트 잠금은 쓰지 않습니다!", false},
                    CEditCase{"ComplementBroken", BrokenComplement(), "옵션 바이트 보수가 맞지 않습니다!", false},
                    CEditCase{"RdpLevel2", G0Options(0xFFFFFECC, 0), "RDP 레벨 2는 쓰지 않습니다!", false},
                    CEditCase{"BootSelectedAlready", G0Options(0xFEFFFEAA, 0), nullptr, false}),
    [](const testing::TestParamInfo<CEditCase>& info) { return std::string(info.param.pszName); });
}

// The F1 (bootloader 2.2) unasked: nothing more on the wire while the
// download works; after a refused erase or a mismatch, its option bytes
// are read to say whether write protection is why.
namespace
{
// The 16 bytes at 0x1FFFF800 with WRP0 bit 0 (pages 0-3) clear when asked.
CBytes F1Options(bool bSectorZero)
{
    CBytes bytes = g_f1Options;
    if (bSectorZero) {
        bytes[8] = 0xFE;
        bytes[9] = 0x01;
    }
    return bytes;
}

struct CF1Case
{
    const char* pszName;
    bool bEraseRefused;         // else erased and written, and read back old
    bool bProtected;            // sector 0 write-protected
    const char* pszStatus;
};

class F1UnaskedRun : public CFlashProgramTest, public testing::WithParamInterface<CF1Case>
{
};

TEST_P(F1UnaskedRun, TellsWhyOnlyAfterTheFailure)
{
    const CF1Case& c = GetParam();
    const CBytes image = Pattern(100);
    LoadImage(image);
    m_request.bVerify = true;
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f1Chip);
    m_port.Expect("43 BC").Ack();
    if (c.bEraseRefused) {
        m_port.Expect("FF 00").Nack();
    } else {
        m_port.Expect("FF 00").Ack();
        m_port.Expect("31 CE").Ack();
        m_port.Expect("08 00 00 00 08").Ack();
        m_port.Expect(DataFrame(image, 0, 100)).Ack();
        m_port.Expect("11 EE").Ack();
        m_port.Expect("08 00 00 00 08").Ack();
        CBytes old(1 + 100, 0x00);
        old[0] = 0x79;
        m_port.Expect("63 9C").Reply(old);
    }
    ExpectOptionArea(m_port, 0x1FFFF800, F1Options(c.bProtected));
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), c.pszStatus);
    EXPECT_EQ(m_window->Beeps(), 3);
    EXPECT_TRUE(m_outcome.protection.bRead);
}

INSTANTIATE_TEST_SUITE_P(Failures, F1UnaskedRun,
                         testing::Values(CF1Case{"EraseRefusedOverProtection", true, true, "쓰기 보호된 섹터입니다!"},
                                         CF1Case{"MismatchOverProtection", false, true, "쓰기 보호된 섹터입니다!"},
                                         CF1Case{"EraseRefusedUnprotected", true, false, "지우기 실패!"},
                                         CF1Case{"MismatchUnprotected", false, false, "비교 오류!"}),
                         [](const testing::TestParamInfo<CF1Case>& info) { return std::string(info.param.pszName); });

TEST_F(CFlashProgramTest, AnF1UnaskedIsSentNothingNewWhenTheDownloadWorks)
{
    const CBytes image = Pattern(100);
    LoadImage(image);
    m_request.bVerify = true;
    m_port.Expect("7F").Ack();
    ExpectF1OneBlockDownload(m_port, image);
    m_port.Expect("11 EE").Ack();
    m_port.Expect("08 00 00 00 08").Ack();
    CBytes answer(1 + image.size(), 0x79);
    std::copy(image.begin(), image.end(), answer.begin() + 1);
    m_port.Expect("63 9C").Reply(answer);
    EXPECT_TRUE(Program());
    EXPECT_FALSE(m_outcome.protection.bRead);
}
}

namespace
{
// STM32F42x of 2 MiB, bootloader 3.1: bank 2's nWRP bits (sectors 12-23)
// are in a second area, 16 bytes at 0x1FFEC000, read after the first.
const CChipScript g_f42xChip = {0x31, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}, 0x0419,
                                0x1FFF7A22, 2048};

class TwoBankProtectionRun : public CFlashProgramTest
{
protected:
    TwoBankProtectionRun()
    {
        m_image.Assign(m_imageBytes.data(), static_cast<uint32_t>(m_imageBytes.size()), 0x08100000);
        m_port.Expect("7F").Ack();
        ExpectIdentification(m_port, g_f42xChip);
    }
    const CBytes m_imageBytes = Pattern(100);
};

TEST_F(TwoBankProtectionRun, BothAreasAreReadAndAnImageOverBankTwosProtectedSectorIsRefused)
{
    CBytes bank2(16, 0xFF);
    bank2[8] = 0xFE;    // sector 12
    bank2[9] = 0x0F;
    ExpectOptionArea(m_port, 0x1FFFC000, F4Options({}));
    ExpectOptionArea(m_port, 0x1FFEC000, bank2);
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "쓰기 보호된 섹터입니다!");
    EXPECT_EQ(m_outcome.strReason, "보호 섹터 12: --unprotect-write로 해제");
    EXPECT_EQ(m_outcome.protection.units, std::vector<uint32_t>{12});
}
}

namespace
{
// A bootloader whose option area does not reach bank 2's: refused there,
// bank 1's protection is still shown, and the image in bank 2 goes ahead.
TEST_F(TwoBankProtectionRun, ABankTwoAreaTheChipRefusesLeavesBankOnesProtection)
{
    ExpectOptionArea(m_port, 0x1FFFC000, F4Options({3}));
    m_port.Expect("11 EE").Ack();
    m_port.Expect("1F FE C0 00 21").Nack();
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 00 00 0C 0C").Ack();
    m_port.Expect("31 CE").Ack();
    m_port.Expect("08 10 00 00 18").Ack();
    m_port.Expect(DataFrame(m_imageBytes, 0, static_cast<uint32_t>(m_imageBytes.size()))).Ack();
    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!");
    EXPECT_TRUE(m_outcome.protection.bRead);
    EXPECT_EQ(m_outcome.protection.units, std::vector<uint32_t>{3});
}
}

namespace
{
// Lines whose option bytes are shown and not changed (L5: registers behind
// TrustZone), or changed only through Write Protect/Unprotect (WB: the radio
// core's fields share the area): an edit asked there ends the run after the
// read, before any erase or write.
const CChipScript g_l5Chip = {0x31, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}, 0x0472,
                              0x0BFA05E0, 512};
const CChipScript g_wbChip = {0x31, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}, 0x0495,
                              0x1FFF75E0, 1024};

// FLASH_OPTR 0xFFEFF8AA, WRP areas of start 0xFF and end 0 in both banks;
// or bank 1's area A over page 0.
CBytes L5Registers(bool bPageZero = false)
{
    CBytes bytes(0x30, 0xFF);
    bytes[0] = 0xAA;
    bytes[1] = 0xF8;
    bytes[2] = 0xEF;
    for (uint32_t nOffset : {0x18u, 0x1Cu, 0x28u, 0x2Cu}) {
        bytes[nOffset + 1] = bytes[nOffset + 2] = bytes[nOffset + 3] = 0x00;
    }
    if (bPageZero)
        bytes[0x18] = 0x00;
    return bytes;
}

// nSWBOOT0 (bit 26) clear: BOOT0 taken from nBOOT0, the pin not heard.
CBytes WbOptions()
{
    CBytes bytes(0x28, 0xFF);
    PutWord(bytes, 0x00, 0xFBFFF1AA);
    PutWord(bytes, 0x18, 0x000000FF);
    PutWord(bytes, 0x20, 0x000000FF);
    return bytes;
}

struct CReadOnlyCase
{
    const char* pszName;
    const CChipScript* pChip;
    uint32_t nArea;
    CBytes options;
    bool bProtectWrite;
    bool bUnprotectWrite;
    bool bBootFromPin;
};

class ReadOnlyOptionsRun : public CFlashProgramTest, public testing::WithParamInterface<CReadOnlyCase>
{
};

TEST_P(ReadOnlyOptionsRun, AnEditTheLineDoesNotAllowEndsTheRunBeforeAnyErase)
{
    const CReadOnlyCase& c = GetParam();
    LoadImage(Pattern(64));
    m_request.bProtectWrite = c.bProtectWrite;
    m_request.bUnprotectWrite = c.bUnprotectWrite;
    m_request.bBootFromPin = c.bBootFromPin;
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, *c.pChip);
    ExpectOptionArea(m_port, c.nArea, c.options);
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "옵션 바이트를 바꿀 수 없는 칩입니다!");
    EXPECT_TRUE(m_outcome.protection.bRead);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadOnlyOptionsRun,
    testing::Values(CReadOnlyCase{"L5ProtectWrite", &g_l5Chip, 0x40022040, L5Registers(), true, false, false},
                    CReadOnlyCase{"L5UnprotectWrite", &g_l5Chip, 0x40022040, L5Registers(true), false, true, false},
                    CReadOnlyCase{"WbBootFromPin", &g_wbChip, 0x1FFF8000, WbOptions(), false, false, true}),
    [](const testing::TestParamInfo<CReadOnlyCase>& info) { return std::string(info.param.pszName); });

// Where only the bootloader's commands are allowed, Write Protect is sent as on any line.
TEST_F(CFlashProgramTest, OnAWbTheImagesPagesAreWriteProtectedThroughTheCommand)
{
    CBytes options(0x28, 0xFF);
    PutWord(options, 0x00, 0xFFFFF1AA);
    PutWord(options, 0x18, 0x000000FF);
    PutWord(options, 0x20, 0x000000FF);
    CBytes protectedPage = options;
    PutWord(protectedPage, 0x18, 0x00000000);   // page 0 to page 0
    const CBytes image = Pattern(64);
    LoadImage(image);
    m_request.bProtectWrite = true;
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_wbChip);
    ExpectOptionArea(m_port, 0x1FFF8000, options);
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 00 00 00 00").Ack();
    m_port.Expect("31 CE").Ack();
    m_port.Expect("08 00 00 00 08").Ack();
    m_port.Expect(DataFrame(image, 0, 64, 8)).Ack();
    m_port.Expect("63 9C").Ack();
    m_port.Expect("00 00 00").Ack();
    m_port.Expect("7F").Ack();
    ExpectOptionArea(m_port, 0x1FFF8000, protectedPage);
    EXPECT_TRUE(Program());
    EXPECT_EQ(m_outcome.protection.units, std::vector<uint32_t>{0});
}
}
