#include "ProtocolFixture.h"

#include "link/SerialPort.h"

namespace
{
struct CFrameCase
{
    const char* pszName;
    const char* pszPayload;
    uint32_t n;
    const char* pszWire;
};

void PrintTo(const CFrameCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// The worked values of the frame shapes: n = 0, 1, and 2 or more.
const CFrameCase g_frameCases[] = {
    {"SyncAlone", "7F", 0, "7F"},
    {"EraseCommand", "43", 1, "43 BC"},
    {"GlobalEraseCode", "FF", 1, "FF 00"},
    {"WriteCommand", "31", 1, "31 CE"},
    {"ReadCommand", "11", 1, "11 EE"},
    {"ProtectCommand", "82", 1, "82 7D"},
    {"UnprotectCommand", "92", 1, "92 6D"},
    {"GoCommand", "21", 1, "21 DE"},
    {"FlashStart", "08 00 00 00", 4, "08 00 00 00 08"},
    {"FlashStartPlus100", "08 00 01 00", 4, "08 00 01 00 09"},
    {"FlashStartPlus200", "08 00 02 00", 4, "08 00 02 00 0A"},
    {"DataBlockOf3", "02 01 02 03", 4, "02 01 02 03 02"},
    {"DataBlockOf1", "00 AB", 2, "00 AB AB"},
    {"ReadLength256", "FF", 1, "FF 00"},
    {"ReadLength232", "E7", 1, "E7 18"},
};

class CSendFrameShape : public CProtocolTest, public testing::WithParamInterface<CFrameCase>
{
};

// n = 0 is the sync byte alone; the caller's payload is never written to.
TEST_P(CSendFrameShape, SendsPayloadAndCheckAndLeavesThePayloadAlone)
{
    const CFrameCase& c = GetParam();
    CBytes wire = Hex(c.pszWire);
    m_port.Expect(wire).Ack();

    CBytes buffer = Hex(c.pszPayload);
    buffer.resize(c.n + 2, 0xEE);   // the room an old caller left for the check stays untouched
    const CBytes before = buffer;
    if (c.n == 0)
        EXPECT_TRUE(m_protocol.Sync().Ok());
    else
        EXPECT_EQ(m_protocol.SendFrame(buffer.data(), c.n), EReply::Ack);

    EXPECT_EQ(HexDump(buffer), HexDump(before));
    EXPECT_EQ(m_port.Purges(), 1);
    EXPECT_EQ(m_port.ReadSizes(), std::vector<uint32_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Frames, CSendFrameShape, testing::ValuesIn(g_frameCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// How the reply decides the result; the same Erase command each time.
struct CReplyCase
{
    const char* pszName;
    void (*pScript)(CScriptedPort& port);
    EReply eReply;
};

void PrintTo(const CReplyCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CReplyCase g_replyCases[] = {
    {"Ack", [](CScriptedPort& port) { port.Expect("43 BC").Ack(); }, EReply::Ack},
    {"Nack", [](CScriptedPort& port) { port.Expect("43 BC").Nack(); }, EReply::Nack},
    {"OtherByte", [](CScriptedPort& port) { port.Expect("43 BC").Reply("00"); }, EReply::Unexpected},
    {"Silence", [](CScriptedPort& port) { port.Expect("43 BC").Silence(); }, EReply::NoAnswer},
    {"AckTooLate", [](CScriptedPort& port) { port.Expect("43 BC").Late("79"); }, EReply::NoAnswer},
    {"HangUp", [](CScriptedPort& port) { port.Expect("43 BC").Ack().HangUp(); }, EReply::NoAnswer},
    {"NackThenAck", [](CScriptedPort& port) { port.Expect("43 BC").Reply("1F 79"); }, EReply::Nack},
};

class CSendFrameReply : public CProtocolTest, public testing::WithParamInterface<CReplyCase>
{
};

TEST_P(CSendFrameReply, OnlyAnAcknowledgeInTimeCounts)
{
    GetParam().pScript(m_port);
    const uint8_t frame[1] = {0x43};
    EXPECT_EQ(m_protocol.SendFrame(frame, 1), GetParam().eReply);
}

INSTANTIATE_TEST_SUITE_P(Replies, CSendFrameReply, testing::ValuesIn(g_replyCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CProtocolTest, LateReplyIsPurgedBeforeTheNextFrame)
{
    m_port.Expect("7F").Late("79");
    m_port.Expect("7F").Silence();
    EXPECT_FALSE(m_protocol.Sync().Ok());
    EXPECT_FALSE(m_protocol.Sync().Ok()) << "the late 79 of the first frame passed for the answer";
}

TEST_F(CProtocolTest, SecondAcknowledgeStaysForTheCaller)
{
    m_port.Expect("82 7D").Reply("79 79");
    ASSERT_EQ(m_protocol.SendCommand(0x82), EReply::Ack);
    uint8_t nSecond = 0;
    EXPECT_EQ(m_port.Read(&nSecond, 1), 1);
    EXPECT_EQ(nSecond, 0x79);
}

TEST_F(CProtocolTest, LargestDataBlockIs258BytesOnTheWire)
{
    CBytes frame(258);
    frame[0] = 0xFF;
    uint8_t nCheck = 0xFF;
    for (int i = 1; i <= 256; ++i) {
        frame[i] = static_cast<uint8_t>(i * 37);
        nCheck ^= frame[i];
    }
    CBytes wire = frame;
    wire[257] = nCheck;
    m_port.Expect(wire).Ack();
    EXPECT_EQ(m_protocol.SendFrame(frame.data(), 257), EReply::Ack);
}

TEST(SendFrameOnClosedPort, IsNotAcknowledgedAndDoesNotWait)
{
    CSerialPort port;   // never opened
    CBootloaderProtocol protocol(port);
    EXPECT_EQ(protocol.Sync().eReply, EReply::HangUp);
}
}
