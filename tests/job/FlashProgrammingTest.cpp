#include "ChipScript.h"
#include "FlashProgramFixture.h"

#include <algorithm>

namespace
{
CBytes Slice(const CBytes& image, uint32_t nOffset, uint32_t nLen)
{
    return CBytes(image.begin() + nOffset, image.begin() + nOffset + nLen);
}

const std::string g_strF1Connecting = "연결중... STM32F10x medium density";

CBytes Concat(CBytes a, const CBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- The worked block layouts, written out by hand.

struct CBlock
{
    const char* pszAddress;     // the address frame
    const char* pszReadLength;  // the read length frame: the image's bytes only
    uint32_t nLen;
    uint8_t nWriteLength;       // the data frame's first byte: N of the padded block
};

struct CLayoutCase
{
    const char* pszName;
    uint32_t nSize;
    std::vector<CBlock> blocks;
    std::vector<int> percents;  // after each block
};

void PrintTo(const CLayoutCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CLayoutCase g_layouts[] = {
    {"OneByte", 1, {{"08 00 00 00 08", "00 FF", 1, 0x03}}, {100}},
    {"OneFullBlock", 256, {{"08 00 00 00 08", "FF 00", 256, 0xFF}}, {100}},
    {"FullBlockAndOneByte",
     257,
     {{"08 00 00 00 08", "FF 00", 256, 0xFF}, {"08 00 01 00 09", "00 FF", 1, 0x03}},
     {99, 100}},
    {"Thousand",
     1000,
     {{"08 00 00 00 08", "FF 00", 256, 0xFF},
      {"08 00 01 00 09", "FF 00", 256, 0xFF},
      {"08 00 02 00 0A", "FF 00", 256, 0xFF},
      {"08 00 03 00 0B", "E7 18", 232, 0xE7}},
     {25, 51, 76, 100}},
    {"TwoHundredFiftyFiveBytes", 255, {{"08 00 00 00 08", "FE 01", 255, 0xFF}}, {100}},
};

class CProgramLayout : public CFlashProgramTest, public testing::WithParamInterface<CLayoutCase>
{
};

TEST_P(CProgramLayout, WritesAndReadsBackEveryBlockByteExact)
{
    const CLayoutCase& c = GetParam();
    CBytes image = Pattern(c.nSize);
    LoadImage(image);
    m_request.bVerify = true;

    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f1Chip);
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00").Ack();
    uint32_t nOffset = 0;
    for (const CBlock& block : c.blocks) {
        m_port.Expect("31 CE").Ack();
        m_port.Expect(block.pszAddress).Ack();
        CBytes data = DataFrame(image, nOffset, block.nLen);
        ASSERT_EQ(data[0], block.nWriteLength);
        for (size_t i = 1 + block.nLen; i + 1 < data.size(); ++i)
            ASSERT_EQ(data[i], 0xFF) << "the padding is erased flash";
        m_port.Expect(data).Ack();
        nOffset += block.nLen;
    }
    ASSERT_EQ(nOffset, c.nSize);
    nOffset = 0;
    for (const CBlock& block : c.blocks) {
        m_port.Expect("11 EE").Ack();
        m_port.Expect(block.pszAddress).Ack();
        m_port.Expect(block.pszReadLength).Reply(Concat({0x79}, Slice(image, nOffset, block.nLen)));
        nOffset += block.nLen;
    }

    EXPECT_TRUE(Program());

    std::vector<int> percents = c.percents;
    percents.insert(percents.end(), c.percents.begin(), c.percents.end());
    EXPECT_EQ(m_window->ProgressPositions(), percents) << "the bar climbs to 100 twice with verify";
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!");
    EXPECT_EQ(m_window->Beeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Images, CProgramLayout, testing::ValuesIn(g_layouts),
                         [](const auto& info) { return std::string(info.param.pszName); });

namespace
{
// Sync, identification and the global erase of the F1.
void ExpectF1Erase(CScriptedPort& port)
{
    port.Expect("7F").Ack();
    ExpectIdentification(port, g_f1Chip);
    port.Expect("43 BC").Ack();
    port.Expect("FF 00").Ack();
}

void ExpectWrite(CScriptedPort& port, const CBytes& image, uint32_t nOffset, uint32_t nLen)
{
    port.Expect("31 CE").Ack();
    port.Expect(Address(0x08000000 + nOffset)).Ack();
    port.Expect(DataFrame(image, nOffset, nLen)).Ack();
}
}

// After the global erase a block of nothing but 0xFF is never sent; the
// verify still reads it back.
TEST_F(CFlashProgramTest, BlankBlocksAreNotWrittenButReadBack)
{
    CBytes image = Pattern(868);
    std::fill(image.begin() + 256, image.begin() + 768, 0xFF);
    LoadImage(image);
    m_request.bVerify = true;

    ExpectF1Erase(m_port);
    ExpectWrite(m_port, image, 0, 256);
    ExpectWrite(m_port, image, 768, 100);
    for (uint32_t nBlock = 0; nBlock < 4; ++nBlock) {
        const uint32_t nLen = nBlock < 3 ? 256 : 100;
        m_port.Expect("11 EE").Ack();
        m_port.Expect(Address(0x08000000 + nBlock * 256)).Ack();
        m_port.Expect(CBytes{static_cast<uint8_t>(nLen - 1), static_cast<uint8_t>(~(nLen - 1))})
            .Reply(Concat({0x79}, Slice(image, nBlock * 256, nLen)));
    }

    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->ProgressPositions(), (std::vector<int>{29, 100, 29, 58, 88, 100}));
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!");
}

TEST_F(CFlashProgramTest, ABlankTailIsNotWrittenAndTheBarStillEndsFull)
{
    CBytes image = Pattern(600);
    std::fill(image.begin() + 256, image.end(), 0xFF);
    LoadImage(image);

    ExpectF1Erase(m_port);
    ExpectWrite(m_port, image, 0, 256);

    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->ProgressPositions(), (std::vector<int>{42, 100}));
}

// ---- The whole conversation, for the failure cases.

struct CExchange
{
    std::string strStep;
    CBytes frame;
    CBytes reply;
};

CBytes WithComplement(uint8_t nByte)
{
    return {nByte, static_cast<uint8_t>(nByte ^ 0xFF)};
}

// bReadable false: the chip refuses Read Memory, as a protected one does.
std::vector<CExchange> Conversation(const CBytes& image, bool bVerify, bool bProtect, bool bRun, bool bReadable = true)
{
    const CBytes ack{0x79};
    std::vector<CExchange> talk{{"sync", {0x7F}, ack}};
    for (const auto& [frame, reply] : Identification(g_f1Chip, bReadable))
        talk.push_back({"identify", frame, reply});
    talk.push_back({"erase", {0x43, 0xBC}, ack});
    talk.push_back({"erase all", {0xFF, 0x00}, ack});
    uint32_t nSize = static_cast<uint32_t>(image.size());
    for (uint32_t nOffset = 0; nOffset < nSize; nOffset += 256) {
        uint32_t nLen = std::min<uint32_t>(256, nSize - nOffset);
        talk.push_back({"write", {0x31, 0xCE}, ack});
        talk.push_back({"write address", Address(0x08000000 + nOffset), ack});
        talk.push_back({"data", DataFrame(image, nOffset, nLen), ack});
    }
    for (uint32_t nOffset = 0; bVerify && nOffset < nSize; nOffset += 256) {
        uint32_t nLen = std::min<uint32_t>(256, nSize - nOffset);
        talk.push_back({"read", {0x11, 0xEE}, ack});
        talk.push_back({"read address", Address(0x08000000 + nOffset), ack});
        talk.push_back({"read length", WithComplement(static_cast<uint8_t>(nLen - 1)),
                        Concat(ack, Slice(image, nOffset, nLen))});
    }
    if (bProtect)
        talk.push_back({"protect", {0x82, 0x7D}, {0x79, 0x79}});
    if (bRun) {
        talk.push_back({"go", {0x21, 0xDE}, ack});
        talk.push_back({"go address", {0x08, 0x00, 0x00, 0x00, 0x08}, ack});
    }
    return talk;
}

// The index of the nth exchange of a step, counting from 0.
size_t Find(const std::vector<CExchange>& talk, const std::string& strStep, int nOccurrence)
{
    for (size_t i = 0; i < talk.size(); ++i)
        if (talk[i].strStep == strStep && nOccurrence-- == 0)
            return i;
    throw std::logic_error("no such step: " + strStep);
}

struct CFailureCase
{
    const char* pszName;
    const char* pszStep;
    int nOccurrence;
    CBytes reply;
    CBytes late;        // what comes after the read gave up
    const char* pszText;
};

void PrintTo(const CFailureCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CBytes g_ack{0x79};
const CBytes g_nack{0x1F};
const CBytes g_none{};

// A 300-byte image: two blocks, verify and protect on.
const CFailureCase g_failures[] = {
    {"EraseRefused", "erase", 0, g_nack, g_none, "지우기 실패!"},
    {"EraseSilent", "erase", 0, g_none, g_none, "지우기 실패!"},
    {"GlobalEraseRefused", "erase all", 0, g_nack, g_none, "지우기 실패!"},
    {"GlobalEraseAckedTooLate", "erase all", 0, g_none, g_ack, "지우기 실패!"},
    // The chip let its flash be read: a refused first block is no lock.
    {"FirstWriteRefusedOnAReadableChip", "write", 0, g_nack, g_none, "다운로드 오류!"},
    {"FirstWriteSilent", "write", 0, g_none, g_none, "다운로드 오류!"},
    {"FirstWriteAnsweredByAStrayByte", "write", 0, {0x5A}, g_none, "다운로드 오류!"},
    {"SecondWriteRefused", "write", 1, g_nack, g_none, "다운로드 오류!"},
    {"WriteAddressRefused", "write address", 0, g_nack, g_none, "체크섬 오류!"},
    {"SecondWriteAddressRefused", "write address", 1, g_nack, g_none, "체크섬 오류!"},
    {"DataRefused", "data", 0, g_nack, g_none, "다운로드 오류!"},
    {"LastDataSilent", "data", 1, g_none, g_none, "다운로드 오류!"},
    {"ReadRefused", "read", 0, g_nack, g_none, "읽기 오류!"},
    {"ReadAddressRefused", "read address", 1, g_nack, g_none, "읽기 체크섬 오류!"},
    {"ReadLengthRefused", "read length", 0, g_nack, g_none, "읽기 사이즈 오류!"},
    {"ReadDataMissing", "read length", 0, g_ack, g_none, "읽기 데이터 오류!"},
    {"ReadDataLate", "read length", 1, g_ack, Slice(Pattern(300), 256, 44), "읽기 데이터 오류!"},
    {"ProtectRefused", "protect", 0, g_nack, g_none, "프로텍션 명령 오류!"},
    {"ProtectSecondByteMissing", "protect", 0, g_ack, g_none, "프로텍션 응답 오류!"},
    {"ProtectSecondByteLate", "protect", 0, g_ack, g_ack, "프로텍션 응답 오류!"},
    {"ProtectSecondByteRefused", "protect", 0, {0x79, 0x1F}, g_none, "프로텍션 실행 오류!"},
};

class CProgramFailure : public CFlashProgramTest, public testing::WithParamInterface<CFailureCase>
{
};

TEST_P(CProgramFailure, ReportsItsTextOnceAndSendsNothingMore)
{
    const CFailureCase& c = GetParam();
    CBytes image = Pattern(300);
    LoadImage(image);
    m_request.bVerify = true;
    m_request.bProtect = true;
    m_request.bRunTarget = true;
    std::vector<CExchange> talk = Conversation(image, true, true, true);
    size_t nFail = Find(talk, c.pszStep, c.nOccurrence);
    for (size_t i = 0; i < nFail; ++i)
        m_port.Expect(talk[i].frame).Reply(talk[i].reply);
    m_port.Expect(talk[nFail].frame).Reply(c.reply);
    if (!c.late.empty())
        m_port.Late(c.late);
    // Its pages refused on this 2.x chip: its option bytes, unprotected, are read to tell why.
    if (std::string(c.pszStep) == "erase all" && c.reply == g_nack)
        ExpectOptionArea(m_port, 0x1FFFF800, g_f1Options);

    EXPECT_FALSE(Program());

    std::vector<std::string> calls = Calls();
    std::vector<std::string> failure = Failure(c.pszText);
    ASSERT_GE(calls.size(), failure.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()), failure) << m_window->Dump();
    EXPECT_EQ(m_window->Beeps(), 3);
}

INSTANTIATE_TEST_SUITE_P(Steps, CProgramFailure, testing::ValuesIn(g_failures),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A chip that refused Read Memory and then refuses the first block is read-
// protected; anything else it answers there is a failed write.
struct CUnreadableChipCase
{
    const char* pszName;
    CBytes reply;
    const char* pszText;
};

void PrintTo(const CUnreadableChipCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CUnreadableChipCase g_unreadableChip[] = {
    {"RefusedMeansLocked", g_nack, "디바이스가 잠겨 있습니다!"},
    {"StrayByte", {0x5A}, "다운로드 오류!"},
    {"Silent", g_none, "다운로드 오류!"},
};

class CFirstBlockOfAnUnreadableChip : public CFlashProgramTest, public testing::WithParamInterface<CUnreadableChipCase>
{
};

TEST_P(CFirstBlockOfAnUnreadableChip, IsTheLockOnlyWhenRefused)
{
    const CUnreadableChipCase& c = GetParam();
    CBytes image = Pattern(300);
    LoadImage(image);
    std::vector<CExchange> talk = Conversation(image, false, false, false, false);
    const size_t nFail = Find(talk, "write", 0);
    for (size_t i = 0; i < nFail; ++i)
        m_port.Expect(talk[i].frame).Reply(talk[i].reply);
    m_port.Expect(talk[nFail].frame).Reply(c.reply);

    EXPECT_FALSE(Program());

    std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()), Failure(c.pszText)) << m_window->Dump();
}

INSTANTIATE_TEST_SUITE_P(Replies, CFirstBlockOfAnUnreadableChip, testing::ValuesIn(g_unreadableChip),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---- Window writes, in order.

TEST_F(CFlashProgramTest, ProgramShowsEveryStepInOrder)
{
    CBytes image = Pattern(1000);
    LoadImage(image);
    m_request.bVerify = true;
    m_request.bProtect = true;
    m_request.bRunTarget = true;
    for (const CExchange& exchange : Conversation(image, true, true, true))
        m_port.Expect(exchange.frame).Reply(exchange.reply);

    EXPECT_TRUE(Program());

    std::vector<std::string> expected{ProgressRange(),         Status("연결중..."), Status(g_strF1Connecting),
                                      Status("지우는 중..."), Status("지우기 OK!"), Status("다운로드 중...")};
    for (int nPercent : {25, 51, 76, 100}) {
        expected.push_back(Progress(nPercent));
        expected.push_back(Elapsed(7));
    }
    expected.push_back(Status("검사 중..."));
    for (int nPercent : {25, 51, 76, 100}) {
        expected.push_back(Progress(nPercent));
        expected.push_back(Elapsed(7));
    }
    expected.insert(expected.end(), {Status("다운로드 완료!"), Status("프로텍션 중..."), Status("MCU 실행...")});
    EXPECT_EQ(Calls(), expected);
}

TEST_F(CFlashProgramTest, ProgramWithoutOptionsWritesOnlyAndClimbsOnce)
{
    CBytes image = Pattern(1000);
    LoadImage(image);
    for (const CExchange& exchange : Conversation(image, false, false, false))
        m_port.Expect(exchange.frame).Reply(exchange.reply);

    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->ProgressPositions(), (std::vector<int>{25, 51, 76, 100}));
    EXPECT_EQ(m_window->Shown(IDC_STATUS),
              (std::vector<std::string>{"연결중...", g_strF1Connecting, "지우는 중...", "지우기 OK!", "다운로드 중...",
                                        "다운로드 완료!"}));
}

// ---- Sync: two tries, the elapsed seconds after each unanswered one.

TEST_F(CFlashProgramTest, ChipThatNeverAnswersFailsAfterTwoSyncs)
{
    LoadImage(Pattern(10));
    m_port.Expect("7F").Silence();
    m_port.Expect("7F").Silence();

    EXPECT_FALSE(Program());

    std::vector<std::string> expected{ProgressRange(), Status("연결중..."), Elapsed(7), Elapsed(7)};
    for (const std::string& call : Failure("연결할 수 없습니다!"))
        expected.push_back(call);
    EXPECT_EQ(Calls(), expected);
}

TEST_F(CFlashProgramTest, SecondSyncTryCarriesOn)
{
    CBytes image = Pattern(10);
    LoadImage(image);
    m_port.Expect("7F").Silence();
    for (const CExchange& exchange : Conversation(image, false, false, false))
        m_port.Expect(exchange.frame).Reply(exchange.reply);

    EXPECT_TRUE(Program());
    std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[2], Elapsed(7));
    EXPECT_EQ(calls[3], Status(g_strF1Connecting));
}

TEST_F(CFlashProgramTest, LateSyncAnswerDoesNotPassForTheSecondTry)
{
    LoadImage(Pattern(10));
    m_port.Expect("7F").Late("79");
    m_port.Expect("7F").Silence();
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "연결할 수 없습니다!");
}

TEST_F(CFlashProgramTest, LineHungUpFailsTheSyncWithoutWaiting)
{
    LoadImage(Pattern(10));
    m_port.Expect("7F").HangUp();
    m_port.Expect("7F");
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "연결할 수 없습니다!");
}

// ---- Read-back: a block counts only when all of it came and matches.

TEST_F(CFlashProgramTest, DifferentByteStopsBeforeTheNextBlock)
{
    CBytes image = Pattern(600);
    LoadImage(image);
    m_request.bVerify = true;
    std::vector<CExchange> talk = Conversation(image, true, false, false);
    size_t nRead = Find(talk, "read length", 1);
    talk[nRead].reply[1 + 17] ^= 0x01;
    for (size_t i = 0; i <= nRead; ++i)
        m_port.Expect(talk[i].frame).Reply(talk[i].reply);
    // A mismatch on a 2.x chip: the option bytes say whether protection is why.
    ExpectOptionArea(m_port, 0x1FFFF800, g_f1Options);

    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "비교 오류!");
    EXPECT_EQ(m_window->ProgressPositions(), (std::vector<int>{42, 85, 100, 42}));
}

// Both blocks hold the same bytes, so a short second read whose missing
// tail were taken from the first block's leftovers would compare equal.
TEST_F(CFlashProgramTest, ShortReadBackFailsEvenWhenLeftoverBytesWouldMatch)
{
    CBytes half = Pattern(256);
    CBytes image = Concat(half, half);
    LoadImage(image);
    m_request.bVerify = true;
    std::vector<CExchange> talk = Conversation(image, true, false, false);
    size_t nRead = Find(talk, "read length", 1);
    talk[nRead].reply.resize(1 + 200);
    for (size_t i = 0; i <= nRead; ++i)
        m_port.Expect(talk[i].frame).Reply(talk[i].reply);

    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "읽기 데이터 오류!");
}

TEST_F(CFlashProgramTest, ShortFirstReadBackFails)
{
    CBytes image = Pattern(5);
    LoadImage(image);
    m_request.bVerify = true;
    std::vector<CExchange> talk = Conversation(image, true, false, false);
    talk.back().reply.pop_back();
    for (const CExchange& exchange : talk)
        m_port.Expect(exchange.frame).Reply(exchange.reply);

    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "읽기 데이터 오류!");
    EXPECT_EQ(m_port.ReadSizes().back(), 5u) << "the block is read in one call of its length";
}

// ---- Start of the program: never a failure, never a beep.

struct CGoCase
{
    const char* pszName;
    CBytes goReply;
    CBytes addressReply;
    std::vector<std::string> texts;     // the status texts after "프로텍션 중..."
};

void PrintTo(const CGoCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CGoCase g_goCases[] = {
    {"BothAcknowledged", {0x79}, {0x79}, {"MCU 실행..."}},
    {"CommandRefused", {0x1F}, {0x79}, {"MCU 실행 실패!", "MCU 실행..."}},
    {"CommandSilent", {}, {0x79}, {"MCU 실행 실패!", "MCU 실행..."}},
    {"AddressRefused", {0x79}, {0x1F}, {"MCU 실행 실패2!", "MCU 실행..."}},
    {"BothRefused", {0x1F}, {}, {"MCU 실행 실패!", "MCU 실행 실패2!", "MCU 실행..."}},
};

class CProgramGo : public CFlashProgramTest, public testing::WithParamInterface<CGoCase>
{
};

TEST_P(CProgramGo, GoFollowsProtectAndStillSucceeds)
{
    CBytes image = Pattern(3);
    LoadImage(image);
    m_request.bProtect = true;
    m_request.bRunTarget = true;
    std::vector<CExchange> talk = Conversation(image, false, true, true);
    talk[talk.size() - 2].reply = GetParam().goReply;
    talk[talk.size() - 1].reply = GetParam().addressReply;
    for (const CExchange& exchange : talk)
        m_port.Expect(exchange.frame).Reply(exchange.reply);

    EXPECT_TRUE(Program());

    std::vector<std::string> shown = m_window->Shown(IDC_STATUS);
    auto itProtect = std::find(shown.begin(), shown.end(), "프로텍션 중...");
    ASSERT_NE(itProtect, shown.end());
    EXPECT_EQ(std::vector<std::string>(itProtect + 1, shown.end()), GetParam().texts);
    EXPECT_EQ(m_window->Beeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, CProgramGo, testing::ValuesIn(g_goCases),
                         [](const auto& info) { return std::string(info.param.pszName); });
}

namespace
{
// ---- Connecting to a chip that is synchronised already, or restarting.

TEST_F(CFlashProgramTest, AChipSynchronisedAlreadyAnswersTheSecondSyncWithNackAndIsConnected)
{
    CBytes image = Pattern(10);
    LoadImage(image);
    // The first 0x7F waits as a command byte for its complement; the second is not it.
    m_port.Expect("7F").Silence();
    std::vector<CExchange> talk = Conversation(image, false, false, false);
    talk[0].reply = {0x1F};
    for (const CExchange& exchange : talk)
        m_port.Expect(exchange.frame).Reply(exchange.reply);

    EXPECT_TRUE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!");
}

TEST_F(CFlashProgramTest, AfterUnprotectTheRestartingChipIsProbedWithShortReads)
{
    uint64_t nNow = 0;
    UseProtocolClock([&nNow] { return nNow += 10; });
    CBytes image = Pattern(10);
    LoadImage(image);
    m_port.Expect("7F").Ack();
    m_port.Expect("92 6D").Reply("79 79");
    m_port.Expect("7F").Silence();      // lost in the reset
    m_port.Expect("7F").Silence();
    for (const CExchange& exchange : Conversation(image, false, false, false))
        m_port.Expect(exchange.frame).Reply(exchange.reply);

    ASSERT_TRUE(Unprotect());
    EXPECT_TRUE(Program());
    EXPECT_EQ(m_port.ReadWaits(), (std::vector<uint32_t>{25, 25, 25})) << "no sync waited its whole 500 ms read";
    EXPECT_EQ(m_window->Shown(IDC_ELAPSED).size(), 1u) << "only the block's seconds";
}

TEST_F(CFlashProgramTest, AfterUnprotectAChipThatStaysSilentFailsAfterTodaysTwoTries)
{
    uint64_t nNow = 0;
    UseProtocolClock([&nNow] { return nNow += 25; });
    LoadImage(Pattern(10));
    m_port.Expect("7F").Ack();
    m_port.Expect("92 6D").Reply("79 79");
    for (int i = 0; i < 10; ++i)
        m_port.Expect("7F").Silence();      // 500 ms of 25 ms probes
    m_port.Expect("7F").Silence();          // and one ordinary try

    ASSERT_TRUE(Unprotect());
    EXPECT_FALSE(Program());
    EXPECT_EQ(m_window->Last(IDC_STATUS), "연결할 수 없습니다!");
    EXPECT_EQ(m_port.ReadWaits().size(), 10u);
}
}
