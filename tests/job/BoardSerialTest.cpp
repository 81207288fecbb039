// A board's serial number in a run's chip steps, byte-exact against the
// scripted F4 (4-byte units, sectors of 16 KiB first): taken for the chip's
// unique ID before anything is erased, its sector erased with the image's,
// written after the image and read back; refused places and numbers stop
// the run before the erase. And how a run settles the number it took.
#include "ChipScript.h"
#include "FlashProgramFixture.h"

#include <cstdio>
#include <map>

namespace
{
const std::string UID = "000102030405060708090a0b";
const char* const PRODUCT = "KR-1";

// The source of numbers as a station's store would answer, every call noted.
class CFakeSerials : public CSerialSource
{
public:
    bool Allocate(const std::string& strProduct, const std::optional<std::string>& strChipUid, CSerialGrant& grant,
                  std::string& strError) override
    {
        calls.push_back("allocate " + strProduct + " " + strChipUid.value_or("-"));
        if (bAway)
            return (strError = "server away", false);
        const auto held = strChipUid ? chips.find(*strChipUid) : chips.end();
        grant = held != chips.end() ? CSerialGrant{held->second, true} : CSerialGrant{nNext++, false};
        return true;
    }
    bool Confirm(const std::string&, uint32_t nSerial, std::string&) override
    {
        calls.push_back("confirm " + std::to_string(nSerial));
        return true;
    }
    bool Void(const std::string&, uint32_t nSerial, std::string&) override
    {
        calls.push_back("void " + std::to_string(nSerial));
        return true;
    }

    std::map<std::string, uint32_t> chips;
    uint32_t nNext = 42;
    bool bAway = false;
    std::vector<std::string> calls;
};

CSerialRequest U32Serial(uint32_t nAddress)
{
    CSerialRequest request;
    request.nAddress = nAddress;
    request.strProduct = PRODUCT;
    request.nSize = 4;
    request.encode = [](uint32_t n, std::vector<uint8_t>& bytes, std::string&) {
        bytes = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        return true;
    };
    request.text = [](uint32_t n) { return std::to_string(n); };
    return request;
}

// "KR%08u": ten bytes, padded to twelve in flash.
CSerialRequest TextSerial(uint32_t nAddress)
{
    CSerialRequest request = U32Serial(nAddress);
    request.nSize = 10;
    request.text = [](uint32_t n) {
        char sz[16];
        std::snprintf(sz, sizeof sz, "KR%08u", n);
        return std::string(sz);
    };
    request.encode = [text = request.text](uint32_t n, std::vector<uint8_t>& bytes, std::string& strError) {
        const std::string str = text(n);
        if (str.size() != 10)
            return (strError = "too long", false);
        bytes.assign(str.begin(), str.end());
        return true;
    };
    return request;
}

class CSerialSteps : public CFlashProgramTest
{
protected:
    CSerialSteps() { UseProtocolClock([this] { return m_nNow += 100; }); }

    void Ask(CSerialRequest request)
    {
        m_serialRequest = std::move(request);
        m_serial.emplace(&m_source, &m_serialRequest);
        m_pSerial = &*m_serial;
        LoadImage(m_image256);
    }
    // Sync, identification and the unique ID, read because a serial is asked for,
    // and the option bytes.
    void ExpectChipAndUid()
    {
        m_port.Expect("7F").Ack();
        ExpectIdentification(m_port, g_f4Chip);
        m_port.Expect("11 EE").Ack();
        m_port.Expect(Address(0x1FFF7A10)).Ack();
        m_port.Expect("0B F4").Reply("79 00 01 02 03 04 05 06 07 08 09 0A 0B");
        ExpectOptionArea(m_port, 0x1FFFC000, g_f4Options);     // a 3.x chip's, read unasked
    }
    void ExpectImageWrite()
    {
        m_port.Expect("31 CE").Ack();
        m_port.Expect(Address(0x08000000)).Ack();
        m_port.Expect(DataFrame(m_image256, 0, 256)).Ack();
    }
    // The window's last writes are tail.
    bool EndsWith(const std::vector<std::string>& tail)
    {
        const std::vector<std::string> calls = Calls();
        const auto nTail = static_cast<std::ptrdiff_t>(tail.size());
        return calls.size() >= tail.size() && std::vector<std::string>(calls.end() - nTail, calls.end()) == tail;
    }

    uint64_t m_nNow = 0;
    CBytes m_image256 = Pattern(256);
    CFakeSerials m_source;
    CSerialRequest m_serialRequest;
    std::optional<CBoardSerial> m_serial;
};

struct CWriteCase
{
    const char* pszName;
    CSerialRequest (*make)(uint32_t);
    const char* pszFrame;       // the Write Memory data frame
    const char* pszReadLen;     // Read Memory's length frame
    const char* pszBack;        // what the chip answers
    const char* pszText;
};

void PrintTo(const CWriteCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CWriteCase g_writeCases[] = {
    {"U32le", U32Serial, "03 2A 00 00 00 29", "03 FC", "79 2A 00 00 00", "42"},
    // "KR00000042" and two bytes of padding; only the ten are read back.
    {"Template", TextSerial, "0B 4B 52 30 30 30 30 30 30 34 32 FF FF 14", "09 F6", "79 4B 52 30 30 30 30 30 30 34 32",
     "KR00000042"},
};

class CSerialWrite : public CSerialSteps, public testing::WithParamInterface<CWriteCase>
{
};

TEST_P(CSerialWrite, GoesAfterTheImageIntoItsOwnSectorErasedWithTheImagesAndIsReadBack)
{
    Ask(GetParam().make(0x08004000));
    ExpectChipAndUid();
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 01 00 00 00 01 00").Ack();   // sectors 0 (the image) and 1 (the serial)
    ExpectImageWrite();
    m_port.Expect("31 CE").Ack();
    m_port.Expect(Address(0x08004000)).Ack();
    m_port.Expect(GetParam().pszFrame).Ack();
    m_port.Expect("11 EE").Ack();
    m_port.Expect(Address(0x08004000)).Ack();
    m_port.Expect(GetParam().pszReadLen).Reply(GetParam().pszBack);

    EXPECT_TRUE(Program());
    EXPECT_EQ(m_outcome.nSerial, std::optional<uint32_t>(42));
    EXPECT_EQ(m_outcome.strSerialText, GetParam().pszText);
    EXPECT_EQ(m_source.calls, std::vector<std::string>{"allocate KR-1 " + UID});
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!");
}

INSTANTIATE_TEST_SUITE_P(Formats, CSerialWrite, testing::ValuesIn(g_writeCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CSerialSteps, TheWholeFlashErasedTheSerialMayShareTheImagesSector)
{
    m_request.bEraseAll = true;
    Ask(U32Serial(0x08002000));
    ExpectChipAndUid();
    m_port.Expect("44 BB").Ack();
    m_port.Expect("FF FF 00").Ack();
    ExpectImageWrite();
    m_port.Expect("31 CE").Ack();
    m_port.Expect(Address(0x08002000)).Ack();
    m_port.Expect("03 2A 00 00 00 29").Ack();
    m_port.Expect("11 EE").Ack();
    m_port.Expect(Address(0x08002000)).Ack();
    m_port.Expect("03 FC").Reply("79 2A 00 00 00");
    EXPECT_TRUE(Program());
}

struct CAfterWriteCase
{
    const char* pszName;
    bool bWriteRefused;
    const char* pszBack;
    const char* pszText;
};

void PrintTo(const CAfterWriteCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CAfterWriteCase g_afterWriteCases[] = {
    {"WriteRefused", true, "", "시리얼 쓰기 실패!"},
    {"ReadBackDiffers", false, "79 2A 00 00 01", "시리얼 검사 실패!"},
    {"ReadBackRefused", false, "1F", "시리얼 검사 실패!"},
};

class CSerialWriteFails : public CSerialSteps, public testing::WithParamInterface<CAfterWriteCase>
{
};

TEST_P(CSerialWriteFails, FailsTheDownloadWithoutANumberInTheOutcome)
{
    Ask(U32Serial(0x08004000));
    ExpectChipAndUid();
    m_port.Expect("44 BB").Ack();
    m_port.Expect("00 01 00 00 00 01 00").Ack();
    ExpectImageWrite();
    m_port.Expect("31 CE").Ack();
    m_port.Expect(Address(0x08004000)).Ack();
    if (GetParam().bWriteRefused) {
        m_port.Expect("03 2A 00 00 00 29").Nack();
    } else {
        m_port.Expect("03 2A 00 00 00 29").Ack();
        m_port.Expect("11 EE").Ack();
        m_port.Expect(Address(0x08004000)).Ack();
        if (std::string(GetParam().pszBack) == "1F")
            m_port.Expect("03 FC").Nack();
        else
            m_port.Expect("03 FC").Reply(GetParam().pszBack);
    }
    EXPECT_FALSE(Program());
    EXPECT_TRUE(EndsWith(Failure(GetParam().pszText)));
    EXPECT_FALSE(m_outcome.nSerial);
    EXPECT_FALSE(m_outcome.bRefused);
}

INSTANTIATE_TEST_SUITE_P(Cases, CSerialWriteFails, testing::ValuesIn(g_afterWriteCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct CRefusalCase
{
    const char* pszName;
    uint32_t nAddress;
    const char* pszText;
};

void PrintTo(const CRefusalCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CRefusalCase g_refusalCases[] = {
    {"InsideTheImage", 0x08000010, "시리얼 주소가 이미지 안입니다!"},
    {"PastTheFlash", 0x08100000, "시리얼 주소가 플래시 밖입니다!"},
    {"Unaligned", 0x08004002, "시리얼 주소 정렬 오류!"},
    {"InTheImagesSector", 0x08002000, "시리얼이 이미지와 같은 페이지에 있습니다!"},
};

class CSerialRefused : public CSerialSteps, public testing::WithParamInterface<CRefusalCase>
{
};

TEST_P(CSerialRefused, BeforeAnyNumberIsTakenOrAnythingErased)
{
    Ask(U32Serial(GetParam().nAddress));
    ExpectChipAndUid();
    EXPECT_FALSE(Program());
    EXPECT_TRUE(EndsWith(Failure(GetParam().pszText)));
    EXPECT_TRUE(m_outcome.bRefused);
    EXPECT_TRUE(m_source.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Places, CSerialRefused, testing::ValuesIn(g_refusalCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CSerialSteps, NoNumberToBeHadStopsTheRunBeforeTheErase)
{
    m_source.bAway = true;
    Ask(U32Serial(0x08004000));
    ExpectChipAndUid();
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "시리얼 할당 실패!");
    EXPECT_EQ(m_outcome.strReason, "server away");
    EXPECT_FALSE(m_outcome.bRefused);
}

// ---- How a run settles its number.

struct CSettleCase
{
    const char* pszName;
    bool bHeld;             // the chip holds a serial of the product already
    bool bConfirmed;        // the download succeeded
    uint32_t nNext;         // the source's next number
    std::vector<std::string> calls;
};

void PrintTo(const CSettleCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CSettleCase g_settleCases[] = {
    {"NewAndConfirmed", false, true, 42, {"allocate KR-1 " + UID, "confirm 42"}},
    {"NewAndFailed", false, false, 42, {"allocate KR-1 " + UID, "void 42"}},
    {"HeldAndConfirmed", true, true, 42, {"allocate KR-1 " + UID}},
    {"HeldAndFailed", true, false, 42, {"allocate KR-1 " + UID}},
    // Too long for the template's eight digits: taken, never written, void.
    {"TooLongForTheFormat", false, true, 123456789, {"allocate KR-1 " + UID, "void 123456789"}},
};

class CSerialSettled : public testing::TestWithParam<CSettleCase>
{
};

TEST_P(CSerialSettled, UsedOnlyAfterSuccessAndVoidOtherwiseUnlessTheChipHeldIt)
{
    const CSettleCase& c = GetParam();
    CFakeSerials source;
    source.nNext = c.nNext;
    if (c.bHeld)
        source.chips[UID] = 7;
    const CSerialRequest request = TextSerial(0x08004000);
    {
        CBoardSerial serial(&source, &request);
        std::string strError;
        if (serial.Allocate(UID, strError) && c.bConfirmed) {
            EXPECT_TRUE(serial.Confirm(strError));
        }
        serial.Release();
        serial.Release();
    }
    EXPECT_EQ(source.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, CSerialSettled, testing::ValuesIn(g_settleCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(BoardSerial, WithoutASourceNothingIsTaken)
{
    const CSerialRequest request = U32Serial(0x08004000);
    CBoardSerial serial(nullptr, &request);
    std::string strError;
    EXPECT_FALSE(serial.Allocate(UID, strError));
    EXPECT_NE(strError, "");
}

}  // namespace
