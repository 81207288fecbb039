// The Windows serial port against wine's COM ports. The chip tests expect a
// simulated chip behind the port named by QUORVEL_CHIP_PORT (see
// with-simulated-chip); the others need no chip.
#include "link/PortList.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t SYNC = 0x7F;
constexpr uint8_t ACK = 0x79;

int64_t MillisSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct CMissingPort
{
    const char* pszName;
    int nPort;
};

class SerialPortWithoutChip : public testing::TestWithParam<CMissingPort>
{
};

// A port that does not exist; a short name must not be read past its end.
TEST_P(SerialPortWithoutChip, OpenFailsAndEveryCallIsHarmless)
{
    CSerialPort port;
    EXPECT_EQ(port.Open(GetParam().pszName, 57600), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetPortNumber(), GetParam().nPort);
    EXPECT_EQ(port.GetBaud(), 57600u);

    uint8_t byte = SYNC;
    uint32_t nWritten = 12345;
    EXPECT_EQ(port.Write(&byte, 1, &nWritten), 0);
    EXPECT_EQ(nWritten, 12345u);
    EXPECT_EQ(port.Read(&byte, 1), 0);
    EXPECT_EQ(port.Purge(), 0);
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.Close(), 1);
}

TEST(SerialPortOpenError, AMissingPortSaysSo)
{
    CSerialPort port;
    EXPECT_EQ(port.Open("COM33", 115200), 0);
    EXPECT_EQ(port.LastOpenError(), (CPortError{EPortError::Missing, "COM33", ""}));
}

INSTANTIATE_TEST_SUITE_P(Names, SerialPortWithoutChip,
                         testing::Values(CMissingPort{"COM33", 33}, CMissingPort{"COM0", 0},
                                         CMissingPort{"CO", 0}, CMissingPort{"COMX", 0}));

TEST(SerialPortClosed, CloseBeforeAnyOpenReturnsOne)
{
    CSerialPort port;
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.GetPortNumber(), 1);
    EXPECT_EQ(port.GetBaud(), 115200u);
}

TEST(SerialPortClosed, ModemLinesMapToTheirEscapeFunctionsAndAClosedPortRefusesThem)
{
    EXPECT_EQ(CSerialPort::ModemLineFunction(EModemLine::Dtr, true), static_cast<unsigned long>(SETDTR));
    EXPECT_EQ(CSerialPort::ModemLineFunction(EModemLine::Dtr, false), static_cast<unsigned long>(CLRDTR));
    EXPECT_EQ(CSerialPort::ModemLineFunction(EModemLine::Rts, true), static_cast<unsigned long>(SETRTS));
    EXPECT_EQ(CSerialPort::ModemLineFunction(EModemLine::Rts, false), static_cast<unsigned long>(CLRRTS));
    CSerialPort port;
    EXPECT_FALSE(port.SetLine(EModemLine::Dtr, true));
}

class SerialPortChip : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* pszPort = std::getenv("QUORVEL_CHIP_PORT");
        ASSERT_NE(pszPort, nullptr) << "run through with-simulated-chip";
        m_strPort = pszPort;
        ASSERT_EQ(m_port.Open(m_strPort.c_str(), 115200), 1);
    }

    // The chip starts afresh whenever the port is closed (--reset-on-close).
    bool Sync()
    {
        uint8_t byte = SYNC;
        if (!m_port.Write(&byte, 1, nullptr))
            return false;
        uint8_t answer = 0;
        return m_port.Read(&answer, 1) == 1 && answer == ACK;
    }

    std::string m_strPort;
    CSerialPort m_port;
};

// The chip's port is in the list. (Wine lets a second Open of a port
// through, so "busy" cannot be shown here.)
TEST_F(SerialPortChip, ThePortIsListed)
{
    std::vector<CPortInfo> ports = ListSerialPorts();
    EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [&](const CPortInfo& p) { return p.strDevice == m_strPort; }))
        << ports.size() << " ports listed";
    for (const CPortInfo& port : ports)
        EXPECT_EQ(port.strDevice.rfind("COM", 0), 0u) << port.strDevice;
}

TEST_F(SerialPortChip, AWriteWithoutCountStillSendsAndTheAnswerIsRead)
{
    uint8_t byte = SYNC;
    EXPECT_NE(m_port.Write(&byte, 1, nullptr), 0);
    uint8_t answer = 0;
    ASSERT_EQ(m_port.Read(&answer, 1), 1);
    EXPECT_EQ(answer, ACK);
}

TEST_F(SerialPortChip, AWriteReportsEveryByteSent)
{
    ASSERT_TRUE(Sync());
    const uint8_t get[] = {0x00, 0xFF};
    uint32_t nWritten = 0;
    EXPECT_NE(m_port.Write(get, sizeof get, &nWritten), 0);
    EXPECT_EQ(nWritten, 2u);
}

// The Get command's answer is shorter than asked for: the read returns what
// came, at its deadline (500 ms + 1 ms a byte), not before.
TEST_F(SerialPortChip, AShortAnswerComesBackWhole)
{
    ASSERT_TRUE(Sync());
    const uint8_t get[] = {0x00, 0xFF};
    ASSERT_NE(m_port.Write(get, sizeof get, nullptr), 0);
    std::vector<uint8_t> answer(256);
    const Clock::time_point start = Clock::now();
    const int nGot = m_port.Read(answer.data(), 256);
    EXPECT_GE(MillisSince(start), 600);
    ASSERT_GE(nGot, 4);
    ASSERT_LT(nGot, 256);
    EXPECT_EQ(answer[0], ACK);
    EXPECT_EQ(nGot, answer[1] + 4) << "ACK, N, version, N commands, ACK";
    EXPECT_EQ(answer[nGot - 1], ACK);
}

TEST_F(SerialPortChip, ASilentLineReadsNothingAfterTheTimeOut)
{
    uint8_t byte = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.Read(&byte, 1), 0);
    EXPECT_GE(MillisSince(start), 400);
}

TEST_F(SerialPortChip, PurgeDropsAnAnswerAlreadyReceived)
{
    uint8_t byte = SYNC;
    ASSERT_NE(m_port.Write(&byte, 1, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(m_port.Purge(), 0);
    EXPECT_EQ(m_port.Read(&byte, 1), 0);
}

TEST_F(SerialPortChip, ASecondOpenKeepsTheFirstPortAndRate)
{
    EXPECT_EQ(m_port.Open("COM9", 9600), 1);
    EXPECT_EQ(m_port.GetBaud(), 115200u);
    EXPECT_TRUE(Sync());
}

// The stop of a worker that outlived its grace time: a read blocked for
// seconds returns at once, and every later call returns 0 without waiting.
TEST_F(SerialPortChip, AbortWakesABlockedReadAndEndsEveryLaterCall)
{
    std::vector<uint8_t> buffer(4000);     // a deadline of 4.5 s
    int nGot = -1;
    int64_t nMillis = 0;
    std::thread reader([&] {
        const Clock::time_point start = Clock::now();
        nGot = m_port.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        nMillis = MillisSince(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m_port.Abort();
    reader.join();
    EXPECT_EQ(nGot, 0);
    EXPECT_LT(nMillis, 3000);

    const Clock::time_point start = Clock::now();
    uint8_t byte = SYNC;
    EXPECT_EQ(m_port.Write(&byte, 1, nullptr), 0);
    EXPECT_EQ(m_port.Read(&byte, 1), 0);
    EXPECT_EQ(m_port.Purge(), 0);
    EXPECT_LT(MillisSince(start), 300);
    EXPECT_EQ(m_port.Close(), 1);
}

} // namespace
