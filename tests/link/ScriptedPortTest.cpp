// The scripted port must catch what it is there to catch.
#include "ScriptedPort.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace
{
// Runs the body against its own port and returns the failures it caused.
template <typename Body>
std::vector<std::string> FailuresOf(Body body)
{
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        CScriptedPort port;
        body(port);
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

void Send(CScriptedPort& port, const std::string& strHex)
{
    CBytes bytes = Hex(strHex);
    port.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
}

TEST(ScriptedPort, WrongByteFailsWithBothDumps)
{
    std::vector<std::string> failures = FailuresOf([](CScriptedPort& port) {
        port.Expect("08 00 01 00 09").Ack();
        Send(port, "08 00 02 00 09");
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("expected: 08 00 01 00 09"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("actual:   08 00 02 00 09"), std::string::npos) << failures[0];
}

TEST(ScriptedPort, WriteBeyondTheScriptFails)
{
    std::vector<std::string> failures = FailuresOf([](CScriptedPort& port) {
        port.Expect("7F").Ack();
        Send(port, "7F");
        Send(port, "43 BC");
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("43 BC"), std::string::npos) << failures[0];
}

TEST(ScriptedPort, ScriptNotUsedUpFails)
{
    std::vector<std::string> failures = FailuresOf([](CScriptedPort& port) {
        port.Expect("7F").Ack();
        port.Expect("43 BC").Ack();
        Send(port, "7F");
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("43 BC"), std::string::npos) << failures[0];
}

TEST(ScriptedPort, AnswersComeInOrderAndPurgeEmptiesThem)
{
    EXPECT_TRUE(FailuresOf([](CScriptedPort& port) {
                    port.Expect("11 EE").Reply("79 01 02").Late("03");
                    port.Expect("7F").Ack().HangUp();
                    Send(port, "11 EE");
                    uint8_t buffer[4] = {};
                    EXPECT_EQ(port.Read(buffer, 1), 1);
                    EXPECT_EQ(port.Read(buffer, 4), 2) << "the deadline passes before 03";
                    EXPECT_EQ(port.Read(buffer, 4), 1);
                    EXPECT_EQ(buffer[0], 0x03);
                    Send(port, "7F");
                    EXPECT_EQ(port.Read(buffer, 1), 0) << "hung up";
                    EXPECT_EQ(port.ReadSizes(), (std::vector<uint32_t>{1, 4, 4, 1}));
                }).empty());
    EXPECT_TRUE(FailuresOf([](CScriptedPort& port) {
                    port.Expect("82 7D").Reply("79 79");
                    Send(port, "82 7D");
                    port.Purge();
                    uint8_t nByte = 0;
                    EXPECT_EQ(port.Read(&nByte, 1), 0);
                }).empty());
}
}

TEST(ScriptedPort, FailedOpenGivesTheScriptedReasonForTheNameOpened)
{
    CScriptedPort port;
    EXPECT_EQ(port.LastOpenError(), CPortError{});
    port.FailOpen(EPortError::Permission, "dialout");
    EXPECT_EQ(port.Open("COM3", 115200), 0);
    EXPECT_EQ(port.LastOpenError(), (CPortError{EPortError::Permission, "COM3", "dialout"}));
    port.Verify();
}
