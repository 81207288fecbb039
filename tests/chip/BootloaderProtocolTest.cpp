#include "ProtocolFixture.h"

#include <functional>

namespace
{
// ---- Every command: its frames on the wire and how each kind of answer ends it.

struct CCommandCase
{
    const char* pszName;
    std::function<void(CScriptedPort&)> script;
    std::function<CCommandResult(CBootloaderProtocol&)> call;
    EReply eReply;
    int nFrame;
};

void PrintTo(const CCommandCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

CCommandResult ReadEight(CBootloaderProtocol& protocol)
{
    uint8_t data[8];
    return protocol.ReadMemory(0x08000100, data, 8);
}

CCommandResult WriteThree(CBootloaderProtocol& protocol)
{
    const uint8_t data[3] = {0x01, 0x02, 0x03};
    return protocol.WriteMemory(0x20000000, data, 3);
}

CCommandResult GetAll(CBootloaderProtocol& protocol)
{
    CBootloaderInfo info;
    return protocol.Get(info);
}

CCommandResult GetVersion(CBootloaderProtocol& protocol)
{
    CVersionInfo info;
    return protocol.GetVersion(info);
}

CCommandResult GetId(CBootloaderProtocol& protocol)
{
    uint16_t wId = 0;
    return protocol.GetId(wId);
}

const CCommandCase g_commands[] = {
    {"GetAcked", [](CScriptedPort& p) { p.Expect("00 FF").Reply("79 02 31 00 11 79"); }, GetAll, EReply::Ack, 1},
    {"GetShortList", [](CScriptedPort& p) { p.Expect("00 FF").Reply("79 02 31 00"); }, GetAll, EReply::ShortAnswer, 1},
    {"GetRefused", [](CScriptedPort& p) { p.Expect("00 FF").Nack(); }, GetAll, EReply::Nack, 0},
    {"GetVersionAcked", [](CScriptedPort& p) { p.Expect("01 FE").Reply("79 22 00 00 79"); }, GetVersion, EReply::Ack, 2},
    {"GetVersionNoClosingAck", [](CScriptedPort& p) { p.Expect("01 FE").Reply("79 22 00 00"); }, GetVersion,
     EReply::NoAnswer, 1},
    {"GetIdAcked", [](CScriptedPort& p) { p.Expect("02 FD").Reply("79 01 04 10 79"); }, GetId, EReply::Ack, 1},
    {"GetIdSilent", [](CScriptedPort& p) { p.Expect("02 FD"); }, GetId, EReply::NoAnswer, 0},
    {"ReadAcked",
     [](CScriptedPort& p) {
         p.Expect("11 EE").Ack();
         p.Expect("08 00 01 00 09").Ack();
         p.Expect("07 F8").Reply("79 01 02 03 04 05 06 07 08");
     },
     ReadEight, EReply::Ack, 3},
    {"ReadAddressRefused",
     [](CScriptedPort& p) {
         p.Expect("11 EE").Ack();
         p.Expect("08 00 01 00 09").Nack();
     },
     ReadEight, EReply::Nack, 1},
    {"ReadShortData",
     [](CScriptedPort& p) {
         p.Expect("11 EE").Ack();
         p.Expect("08 00 01 00 09").Ack();
         p.Expect("07 F8").Reply("79 01 02 03");
     },
     ReadEight, EReply::ShortAnswer, 3},
    {"ReadLineDiesAfterTheCommand", [](CScriptedPort& p) { p.Expect("11 EE").Ack().HangUp(); }, ReadEight,
     EReply::NoAnswer, 0},
    {"WriteAcked",
     [](CScriptedPort& p) {
         p.Expect("31 CE").Ack();
         p.Expect("20 00 00 00 20").Ack();
         p.Expect("02 01 02 03 02").Ack();
     },
     WriteThree, EReply::Ack, 2},
    {"WriteDataOtherByte",
     [](CScriptedPort& p) {
         p.Expect("31 CE").Ack();
         p.Expect("20 00 00 00 20").Ack();
         p.Expect("02 01 02 03 02").Reply("00");
     },
     WriteThree, EReply::Unexpected, 2},
    {"GoAcked",
     [](CScriptedPort& p) {
         p.Expect("21 DE").Ack();
         p.Expect("08 00 00 00 08").Ack();
     },
     [](CBootloaderProtocol& b) { return b.Go(FLASH_START); }, EReply::Ack, 1},
    {"GoRefusedSendsNoAddress", [](CScriptedPort& p) { p.Expect("21 DE").Nack(); },
     [](CBootloaderProtocol& b) { return b.Go(FLASH_START); }, EReply::Nack, 0},
    {"GlobalErase",
     [](CScriptedPort& p) {
         p.Expect("43 BC").Ack();
         p.Expect("FF 00").Ack();
     },
     [](CBootloaderProtocol& b) { return b.GlobalErase(); }, EReply::Ack, 1},
    {"ErasePages",
     [](CScriptedPort& p) {
         p.Expect("43 BC").Ack();
         p.Expect("02 00 01 05 06").Ack();
     },
     [](CBootloaderProtocol& b) { return b.Erase({0x00, 0x01, 0x05}); }, EReply::Ack, 1},
    {"ExtendedErasePages",
     [](CScriptedPort& p) {
         p.Expect("44 BB").Ack();
         p.Expect("00 01 00 02 01 00 02").Ack();
     },
     [](CBootloaderProtocol& b) { return b.ExtendedErase(std::vector<uint16_t>{0x0002, 0x0100}); }, EReply::Ack, 1},
    {"ExtendedMassErase",
     [](CScriptedPort& p) {
         p.Expect("44 BB").Ack();
         p.Expect("FF FF 00").Ack();
     },
     [](CBootloaderProtocol& b) { return b.ExtendedErase(ERASE_MASS); }, EReply::Ack, 1},
    {"ExtendedBank1Erase",
     [](CScriptedPort& p) {
         p.Expect("44 BB").Ack();
         p.Expect("FF FE 01").Ack();
     },
     [](CBootloaderProtocol& b) { return b.ExtendedErase(ERASE_BANK1); }, EReply::Ack, 1},
    {"ExtendedBank2EraseRefused",
     [](CScriptedPort& p) {
         p.Expect("44 BB").Ack();
         p.Expect("FF FD 02").Nack();
     },
     [](CBootloaderProtocol& b) { return b.ExtendedErase(ERASE_BANK2); }, EReply::Nack, 1},
    {"WriteProtect",
     [](CScriptedPort& p) {
         p.Expect("63 9C").Ack();
         p.Expect("01 00 03 02").Ack();
     },
     [](CBootloaderProtocol& b) { return b.WriteProtect({0x00, 0x03}); }, EReply::Ack, 1},
    {"WriteUnprotect", [](CScriptedPort& p) { p.Expect("73 8C").Reply("79 79"); },
     [](CBootloaderProtocol& b) { return b.WriteUnprotect(); }, EReply::Ack, 1},
    {"ReadoutProtectSecondRefused", [](CScriptedPort& p) { p.Expect("82 7D").Reply("79 1F"); },
     [](CBootloaderProtocol& b) { return b.ReadoutProtect(); }, EReply::Nack, 1},
    {"ReadoutUnprotectSecondMissing", [](CScriptedPort& p) { p.Expect("92 6D").Ack(); },
     [](CBootloaderProtocol& b) { return b.ReadoutUnprotect(); }, EReply::NoAnswer, 1},
    {"GetChecksum",
     [](CScriptedPort& p) {
         p.Expect("A1 5E").Ack();
         p.Expect("08 00 00 00 08").Ack();
         p.Expect("00 00 01 00 01").Ack();
         p.Expect("04 C1 1D B7 6F").Ack();
         p.Expect("FF FF FF FF 00").Ack().Reply("12 34 56 78 08");
     },
     [](CBootloaderProtocol& b) {
         uint32_t nCrc = 0;
         CCommandResult result = b.GetChecksum(FLASH_START, 0x100, 0x04C11DB7, 0xFFFFFFFF, nCrc);
         return result.Ok() && nCrc != 0x12345678 ? CCommandResult{EReply::Unexpected, 9} : result;
     },
     EReply::Ack, 5},
    {"GetChecksumAfterOneMoreAck",
     [](CScriptedPort& p) {
         p.Expect("A1 5E").Ack();
         p.Expect("08 00 00 00 08").Ack();
         p.Expect("00 00 01 00 01").Ack();
         p.Expect("04 C1 1D B7 6F").Ack();
         p.Expect("FF FF FF FF 00").Ack().Reply("79 DF 8A 8A 2B F4");
     },
     [](CBootloaderProtocol& b) {
         uint32_t nCrc = 0;
         CCommandResult result = b.GetChecksum(FLASH_START, 0x100, 0x04C11DB7, 0xFFFFFFFF, nCrc);
         return result.Ok() && nCrc != 0xDF8A8A2B ? CCommandResult{EReply::Unexpected, 9} : result;
     },
     EReply::Ack, 5},
    {"GetChecksumBadCheck",
     [](CScriptedPort& p) {
         p.Expect("A1 5E").Ack();
         p.Expect("08 00 00 00 08").Ack();
         p.Expect("00 00 01 00 01").Ack();
         p.Expect("04 C1 1D B7 6F").Ack();
         p.Expect("FF FF FF FF 00").Ack().Reply("12 34 56 78 00");
     },
     [](CBootloaderProtocol& b) {
         uint32_t nCrc = 0;
         return b.GetChecksum(FLASH_START, 0x100, 0x04C11DB7, 0xFFFFFFFF, nCrc);
     },
     EReply::Unexpected, 5},
};

class CCommand : public CProtocolTest, public testing::WithParamInterface<CCommandCase>
{
};

TEST_P(CCommand, SendsItsFramesAndEndsAtTheFirstAnswerThatIsNoAck)
{
    GetParam().script(m_port);
    CCommandResult result = GetParam().call(m_protocol);
    EXPECT_EQ(result.eReply, GetParam().eReply);
    EXPECT_EQ(result.nFrame, GetParam().nFrame);
}

INSTANTIATE_TEST_SUITE_P(Commands, CCommand, testing::ValuesIn(g_commands),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CProtocolTest, GetHandsBackVersionCommandsAndId)
{
    m_port.Expect("00 FF").Reply("79 02 31 00 11 79");
    m_port.Expect("01 FE").Reply("79 22 AA BB 79");
    m_port.Expect("02 FD").Reply("79 01 04 10 79");
    CBootloaderInfo info;
    ASSERT_TRUE(m_protocol.Get(info).Ok());
    EXPECT_EQ(info.nVersion, 0x31);
    EXPECT_EQ(info.commands, (std::vector<uint8_t>{0x00, 0x11}));
    CVersionInfo version;
    ASSERT_TRUE(m_protocol.GetVersion(version).Ok());
    EXPECT_EQ(version.nVersion, 0x22);
    EXPECT_EQ(version.options[0], 0xAA);
    EXPECT_EQ(version.options[1], 0xBB);
    uint16_t wId = 0;
    ASSERT_TRUE(m_protocol.GetId(wId).Ok());
    EXPECT_EQ(wId, 0x0410);
}

TEST_F(CProtocolTest, AFrameThatCannotBeWrittenIsAHangUp)
{
    m_port.Expect("7F").HangUp();
    m_port.Expect("11 EE");
    EXPECT_EQ(m_protocol.Sync().eReply, EReply::NoAnswer);
    CCommandResult result = ReadEight(m_protocol);
    EXPECT_EQ(result.eReply, EReply::HangUp);
    EXPECT_EQ(result.nFrame, 0);
}

// ---- Sync.

TEST_F(CProtocolTest, SyncTakesNackFromAChipSynchronisedAlready)
{
    m_port.Expect("7F").Nack();
    EXPECT_TRUE(m_protocol.Sync().Ok());
}

TEST_F(CProtocolTest, SyncSkipsStrayBytesBeforeTheAck)
{
    m_nTick = 1;
    m_port.Expect("7F").Reply("00 FE 79");
    EXPECT_TRUE(m_protocol.Sync().Ok());
    EXPECT_EQ(m_port.ReadSizes(), (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(CProtocolTest, SyncGivesUpOnStrayBytesAfterTheReadTime)
{
    m_nTick = 300;
    m_port.Expect("7F").Reply("00 00 00 79");
    EXPECT_EQ(m_protocol.Sync().eReply, EReply::NoAnswer);
}

TEST_F(CProtocolTest, SyncProbeReadsWithItsOwnWait)
{
    m_port.Expect("7F");
    m_port.Expect("7F").Ack();
    EXPECT_EQ(m_protocol.Sync(25).eReply, EReply::NoAnswer);
    EXPECT_TRUE(m_protocol.Sync(25).Ok());
    EXPECT_EQ(m_port.ReadWaits(), (std::vector<uint32_t>{25, 25}));
}

// ---- A long wait for the final ACK reads again until its time has passed.

TEST_F(CProtocolTest, LongEraseWaitTakesALateAck)
{
    m_nTick = 500;
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00").Late("").Late("79");
    EXPECT_TRUE(m_protocol.GlobalErase(16000).Ok());
}

TEST_F(CProtocolTest, LongEraseWaitEndsAtItsDeadline)
{
    m_nTick = 500;
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00");
    EXPECT_EQ(m_protocol.GlobalErase(2000).eReply, EReply::NoAnswer);
    EXPECT_EQ(m_port.ReadSizes().size(), 1u + 4u) << "the command's ACK, then reads until 2000 ms passed";
}

TEST_F(CProtocolTest, EraseShowsAcceptanceBeforeTheCodeGoesOut)
{
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00").Ack();
    size_t nWritesWhenAccepted = 99;
    EXPECT_TRUE(m_protocol.GlobalErase(0, [&] { nWritesWhenAccepted = m_port.Purges(); }).Ok());
    EXPECT_EQ(nWritesWhenAccepted, 1u);
}
}

// ---- A deadline: past it nothing is sent and nothing awaited, so a chip
// that trickles its answers cannot keep a session alive; the command ends
// with NoAnswer in the frame it reached.

namespace
{
class CDeadlineTest : public testing::Test
{
protected:
    void TearDown() override { m_port.Verify(); }

    CScriptedPort m_port;
    // Every answer takes 400 ms to come: the clock is the reads made so far.
    CBootloaderProtocol m_protocol{m_port, [this] { return 400 * m_port.ReadSizes().size(); }};
};

TEST_F(CDeadlineTest, AWriteEndsInTheFrameItReached)
{
    const uint8_t data[1] = {0xAB};
    m_protocol.SetDeadline(700);
    m_port.Expect("31 CE").Ack();
    m_port.Expect("08 00 00 00 08").Ack();
    const CCommandResult result = m_protocol.WriteMemory(FLASH_START, data, 1);
    EXPECT_EQ(result.eReply, EReply::NoAnswer);
    EXPECT_EQ(result.nFrame, 2) << "the data frame is not sent";
}

TEST_F(CDeadlineTest, AnAnswerUnderWayIsTakenAndTheNextCommandIsNotSent)
{
    const uint8_t data[1] = {0xAB};
    m_protocol.SetDeadline(1000);
    m_port.Expect("31 CE").Ack();
    m_port.Expect("08 00 00 00 08").Ack();
    m_port.Expect("00 AB AB").Ack();
    EXPECT_TRUE(m_protocol.WriteMemory(FLASH_START, data, 1).Ok());
    const CCommandResult next = m_protocol.WriteMemory(FLASH_START + 1, data, 1);
    EXPECT_EQ(next.eReply, EReply::NoAnswer);
    EXPECT_EQ(next.nFrame, 0);
    EXPECT_EQ(m_protocol.Sync().eReply, EReply::NoAnswer);
}

TEST_F(CDeadlineTest, ReadDataIsNotAwaitedPastIt)
{
    uint8_t received[4] = {};
    m_protocol.SetDeadline(1100);
    m_port.Expect("11 EE").Ack();
    m_port.Expect("08 00 00 00 08").Ack();
    m_port.Expect("03 FC").Reply("79 01 02 03 04");
    const CCommandResult result = m_protocol.ReadMemory(FLASH_START, received, 4);
    EXPECT_EQ(result.eReply, EReply::NoAnswer);
    EXPECT_EQ(result.nFrame, 3);
}

TEST_F(CDeadlineTest, ALongWaitEndsAtTheDeadlineNotAtItsOwnEnd)
{
    m_protocol.SetDeadline(2000);
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00");
    EXPECT_EQ(m_protocol.GlobalErase(60000).eReply, EReply::NoAnswer);
    EXPECT_EQ(m_port.ReadSizes().size(), 5u) << "reads until 2000 ms, not 60 s";
}
}
