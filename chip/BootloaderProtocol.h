// The commands of the STM32 system-memory bootloader over a serial link, one
// method each. Framing, complements, XOR checksums and the reading of the
// answers live here; what an answer means to the operator does not.
#pragma once

#include "link/SerialLink.h"

#include <cstdint>
#include <functional>
#include <vector>

constexpr uint8_t ACK = 0x79;
constexpr uint8_t NACK = 0x1F;
constexpr uint32_t FLASH_START = 0x08000000;

// Special codes of Extended Erase.
constexpr uint16_t ERASE_MASS = 0xFFFF;
constexpr uint16_t ERASE_BANK1 = 0xFFFE;
constexpr uint16_t ERASE_BANK2 = 0xFFFD;

// What one frame got back.
enum class EReply
{
    Ack,
    Nack,
    Unexpected,     // a byte that is neither ACK nor NACK, or data that fails its check
    NoAnswer,       // nothing within the wait
    ShortAnswer,    // fewer data bytes than the command promises
    HangUp,         // the frame could not be written: the line is gone
};

// How a command went: the reply that ended it and the frame it answered
// (0 the command byte, 1 the next frame, ...). Done only when Ok().
struct CCommandResult
{
    EReply eReply = EReply::NoAnswer;
    int nFrame = 0;
    bool Ok() const { return eReply == EReply::Ack; }
};

struct CBootloaderInfo
{
    uint8_t nVersion = 0;
    std::vector<uint8_t> commands;      // the command codes the chip accepts
};

struct CVersionInfo
{
    uint8_t nVersion = 0;
    uint8_t options[2] = {0, 0};
};

// Milliseconds of a steady clock; the protocol measures its long waits on it.
using CMillisClock = std::function<uint64_t()>;
uint64_t SteadyMillis();

class CBootloaderProtocol
{
public:
    explicit CBootloaderProtocol(CSerialLink& link, CMillisClock clock = SteadyMillis);

    // Runs after every read that found nothing while a long wait goes on
    // (nWaitMs > 0 below), so the caller can show the time passing.
    void OnLongWait(std::function<void()> onWaiting) { m_onWaiting = std::move(onWaiting); }

    // From nAtMs on the clock no frame is sent and no answer awaited: each
    // command ends with NoAnswer in the frame it reached. A read under way
    // when the instant passes still ends by its own wait.
    void SetDeadline(uint64_t nAtMs) { m_nDeadline = nAtMs; }
    bool PastDeadline() const { return m_nDeadline != NO_DEADLINE && m_clock() >= m_nDeadline; }
    static constexpr uint64_t NO_DEADLINE = UINT64_MAX;

    // Every nWaitMs below is how long the final ACK may take, on the clock:
    // 0 is one read of the link (500 ms); more reads again until that much
    // time has passed, for an erase that takes seconds.

    // 0x7F. ACK, and NACK from a chip that was synchronised already (it took
    // 0x7F as a command), both count as Ack; other bytes are skipped for as
    // long as the link's read time. nReadMs > 0 waits that long instead
    // (CSerialLink::ReadWithin), to probe a chip that is still resetting.
    CCommandResult Sync(uint32_t nReadMs = 0);
    CCommandResult Get(CBootloaderInfo& info);
    CCommandResult GetVersion(CVersionInfo& info);
    CCommandResult GetId(uint16_t& wId);
    // nLen 1..256 bytes into pOut.
    CCommandResult ReadMemory(uint32_t nAddress, uint8_t* pOut, uint32_t nLen);
    CCommandResult Go(uint32_t nAddress);
    // nLen 1..256 bytes.
    CCommandResult WriteMemory(uint32_t nAddress, const uint8_t* pData, uint32_t nLen);
    // onAccepted runs once the command byte is acknowledged, before the
    // erase itself, which is the slow part.
    CCommandResult GlobalErase(uint32_t nWaitMs = 0, const std::function<void()>& onAccepted = {});
    // 1..256 page numbers.
    CCommandResult Erase(const std::vector<uint8_t>& pages, uint32_t nWaitMs = 0);
    // 1..65520 page numbers. onAccepted as for GlobalErase.
    CCommandResult ExtendedErase(const std::vector<uint16_t>& pages, uint32_t nWaitMs = 0,
                                 const std::function<void()>& onAccepted = {});
    // ERASE_MASS, ERASE_BANK1 or ERASE_BANK2.
    CCommandResult ExtendedErase(uint16_t wSpecial, uint32_t nWaitMs = 0, const std::function<void()>& onAccepted = {});
    // 1..256 sector numbers. The chip resets afterwards.
    CCommandResult WriteProtect(const std::vector<uint8_t>& sectors);
    // Two ACKs; the chip resets afterwards.
    CCommandResult WriteUnprotect();
    CCommandResult ReadoutProtect();
    // Two ACKs, the second once the flash is mass-erased; the chip resets afterwards.
    CCommandResult ReadoutUnprotect(uint32_t nWaitMs = 0);
    // CRC of nWords 32-bit words from nAddress with the chip's CRC unit set
    // to nPolynomial and nInitial (a fixed unit ignores them).
    CCommandResult GetChecksum(uint32_t nAddress, uint32_t nWords, uint32_t nPolynomial, uint32_t nInitial,
                               uint32_t& nCrc);

    // The frames commands are made of, for callers that keep an order of
    // their own. Each purges, writes, and reads one reply byte.
    EReply SendCommand(uint8_t nCommand);
    EReply SendAddress(uint32_t nAddress);
    // 1 byte: it and its complement; more: they and their XOR.
    EReply SendFrame(const uint8_t* pPayload, uint32_t nLen, uint32_t nWaitMs = 0);
    // One more reply byte, without a purge: the second ACK of a command.
    EReply ReadReply(uint32_t nWaitMs = 0);

private:
    EReply Send(const std::vector<uint8_t>& frame, uint32_t nWaitMs);
    EReply ReadData(uint8_t* pOut, uint32_t nLen);
    EReply ReadCrc(uint32_t& nCrc);
    CCommandResult Steps(std::initializer_list<std::function<EReply()>> steps);
    CCommandResult ReadList(uint8_t nCommand, std::vector<uint8_t>& data);

    CSerialLink& m_link;
    CMillisClock m_clock;
    std::function<void()> m_onWaiting;
    uint64_t m_nDeadline = NO_DEADLINE;
};
