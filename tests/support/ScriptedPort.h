// A strict scripted serial link for protocol tests. The script lists, in
// order, the exact bytes of every write the code under test must make and
// what the chip answers to each:
//
//     port.Expect("7F").Ack();
//     port.Expect("43 BC").Nack();
//     port.Expect("11 EE").Silence();
//     port.Expect("01 FE").Reply("79 AA BB");   // ack, then two data bytes
//     port.Expect("7F").Late("79");             // answer after the read gave up
//     port.Expect("7F").HangUp();               // the line dies after this write
//
// Answers go into an input queue that Read drains and Purge empties, as on a
// real port: a byte that no purge removes is still there for the next read.
// A write that differs from the script, or comes after its end, is a test
// failure printing both hex dumps; so is a script not used up (Verify, or the
// destructor when Verify was not called). Nothing ever sleeps: a silent line
// returns 0 at once. Open and Close are recorded, not scripted.
//
// Modem lines and the waits between them are steps of the same script, so
// that their order among the writes is checked too:
//
//     port.ExpectLine(EModemLine::Rts, true);   // SetLine(Rts, true)
//     port.ExpectWait(50);                      // Wait(50), the job's injected wait
//
// RefuseLines makes every SetLine fail, as on a pseudo-terminal.
// Thread-safe, so a job's worker may run it while the test thread aborts it.
#pragma once

#include "link/SerialLink.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

using CBytes = std::vector<uint8_t>;

// "08 00 00 00 08" -> {0x08, 0x00, 0x00, 0x00, 0x08}
CBytes Hex(const std::string& strHex);
// {0x08, 0x00} -> "08 00"
std::string HexDump(const uint8_t* pData, size_t nLen);
std::string HexDump(const CBytes& bytes);

class CScriptedPort : public CSerialLink
{
public:
    CScriptedPort() = default;
    ~CScriptedPort() override;
    CScriptedPort(const CScriptedPort&) = delete;
    CScriptedPort& operator=(const CScriptedPort&) = delete;

    // The next write must be exactly these bytes; it gets no answer until
    // one of the answer calls below adds one (they may be chained).
    CScriptedPort& Expect(const CBytes& frame);
    CScriptedPort& Expect(const std::string& strHex) { return Expect(Hex(strHex)); }
    CScriptedPort& Ack();                               // 79
    CScriptedPort& Nack();                              // 1F
    CScriptedPort& Silence() { return *this; }          // nothing comes
    CScriptedPort& Reply(const CBytes& bytes);
    CScriptedPort& Reply(const std::string& strHex) { return Reply(Hex(strHex)); }
    // The read waiting for this answer times out first; the bytes come after.
    CScriptedPort& Late(const CBytes& bytes);
    CScriptedPort& Late(const std::string& strHex) { return Late(Hex(strHex)); }
    // From this write on every read returns 0; later writes are still checked.
    CScriptedPort& HangUp();
    CScriptedPort& ExpectLine(EModemLine eLine, bool bAsserted);
    CScriptedPort& ExpectWait(uint32_t nMillis);
    // SetBaud(nBaud): a step of the script as well ("baud=921600").
    CScriptedPort& ExpectBaud(uint32_t nBaud);
    // Time passing for the board: the job's waits come here in tests.
    void Wait(uint32_t nMillis);
    void RefuseLines() { m_bRefuseLines = true; }
    // What AdapterLatencyMs reports while open (default: none, as a pseudo-terminal).
    void SetAdapterLatency(std::optional<uint32_t> latencyMs) { m_latencyMs = latencyMs; }

    // Every Open fails; LastOpenError then gives the reason (its device: the name opened).
    void FailOpen(EPortError eReason = EPortError::Missing, const std::string& strDetail = "");

    // Fails the test when script steps are left over.
    void Verify();

    int Open(const char* pszName, uint32_t nBaud) override;
    int Close() override;
    int Read(void* pBuffer, uint32_t nCount) override;
    // As Read: nothing here waits. The wait asked for is recorded.
    int ReadWithin(void* pBuffer, uint32_t nCount, uint32_t nMillis) override;
    int Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten) override;
    int Purge() override;
    bool SetLine(EModemLine eLine, bool bAsserted) override;
    bool SetBaud(uint32_t nBaud) override;
    void Abort() override;
    CPortError LastOpenError() const override;
    std::optional<uint32_t> AdapterLatencyMs() const override { return m_latencyMs; }

    // What happened, for checks after the run.
    int Opens() const;
    int Closes() const;
    bool IsOpen() const;
    std::string OpenedName() const;
    uint32_t OpenedBaud() const;
    int Purges() const;
    // The counts every Read asked for, in order.
    std::vector<uint32_t> ReadSizes() const;
    // The waits of every ReadWithin, in order.
    std::vector<uint32_t> ReadWaits() const;

private:
    // One unit of the input queue: a byte, or the point where a read's
    // deadline passes.
    struct CInput
    {
        bool bDeadline;
        uint8_t byte;
    };
    struct CStep
    {
        CBytes frame;
        std::vector<CInput> answer;
        bool bHangUp = false;
        std::string strEvent;   // "dtr=1", "wait=50"; empty for a write
    };

    CStep& LastStep();
    static std::string Describe(const CStep& step);
    // The next step when it is the one given; null (and a test failure) otherwise.
    const CStep* TakeStep(const CStep& actual);

    mutable std::mutex m_mutex;
    std::vector<CStep> m_script;
    size_t m_nNext = 0;
    std::deque<CInput> m_input;
    bool m_bHungUp = false;
    bool m_bBroken = false;     // a mismatch was reported; stay quiet afterwards
    bool m_bAborted = false;
    bool m_bVerified = false;
    bool m_bFailOpen = false;
    bool m_bRefuseLines = false;
    std::optional<uint32_t> m_latencyMs;
    CPortError m_openError;     // the reason FailOpen gave
    CPortError m_lastError;
    bool m_bOpen = false;
    int m_nOpens = 0;
    int m_nCloses = 0;
    int m_nPurges = 0;
    std::string m_strOpenedName;
    uint32_t m_nOpenedBaud = 0;
    std::vector<uint32_t> m_readSizes;
    std::vector<uint32_t> m_readWaits;
};
