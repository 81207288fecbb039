#include "chip/BootloaderProtocol.h"

#include "chip/CommandCodes.h"

#include <algorithm>
#include <chrono>

namespace
{
constexpr uint8_t SYNC = 0x7F;
constexpr uint8_t ERASE_ALL = 0xFF;
// How long stray bytes before the answer to 0x7F are skipped: the link's read time.
constexpr uint64_t SYNC_SKIP_MS = 500;

EReply Classify(uint8_t nByte)
{
    return nByte == ACK ? EReply::Ack : nByte == NACK ? EReply::Nack : EReply::Unexpected;
}

std::vector<uint8_t> BigEndian(uint32_t nValue)
{
    return {static_cast<uint8_t>(nValue >> 24), static_cast<uint8_t>(nValue >> 16), static_cast<uint8_t>(nValue >> 8),
            static_cast<uint8_t>(nValue)};
}

// Page lists of the erase commands: the count less one, then the numbers.
std::vector<uint8_t> PageFrame(const std::vector<uint8_t>& pages)
{
    std::vector<uint8_t> frame(pages.size() + 1);
    frame[0] = static_cast<uint8_t>(pages.size() - 1);
    std::copy(pages.begin(), pages.end(), frame.begin() + 1);
    return frame;
}

std::vector<uint8_t> PageFrame(const std::vector<uint16_t>& pages)
{
    const auto nCount = static_cast<uint16_t>(pages.size() - 1);
    std::vector<uint8_t> frame{static_cast<uint8_t>(nCount >> 8), static_cast<uint8_t>(nCount)};
    for (uint16_t wPage : pages) {
        frame.push_back(static_cast<uint8_t>(wPage >> 8));
        frame.push_back(static_cast<uint8_t>(wPage));
    }
    return frame;
}
}

uint64_t SteadyMillis()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

CBootloaderProtocol::CBootloaderProtocol(CSerialLink& link, CMillisClock clock)
    : m_link(link), m_clock(std::move(clock))
{
}

CCommandResult CBootloaderProtocol::Sync(uint32_t nReadMs)
{
    const uint8_t sync = SYNC;
    if (PastDeadline())
        return {EReply::NoAnswer, 0};
    m_link.Purge();
    if (!m_link.Write(&sync, 1, nullptr))
        return {EReply::HangUp, 0};
    const uint64_t nStart = m_clock();
    for (;;) {
        uint8_t nByte = 0;
        if (PastDeadline())
            return {EReply::NoAnswer, 0};
        const int nGot = nReadMs ? m_link.ReadWithin(&nByte, 1, nReadMs) : m_link.Read(&nByte, 1);
        if (nGot != 1)
            return {EReply::NoAnswer, 0};
        if (Classify(nByte) != EReply::Unexpected)
            return {EReply::Ack, 0};
        if (m_clock() - nStart >= (nReadMs ? nReadMs : SYNC_SKIP_MS))
            return {EReply::NoAnswer, 0};
    }
}

CCommandResult CBootloaderProtocol::Get(CBootloaderInfo& info)
{
    std::vector<uint8_t> data;
    CCommandResult result = ReadList(COMMAND_GET, data);
    if (result.Ok()) {
        info.nVersion = data[0];
        info.commands.assign(data.begin() + 1, data.end());
    }
    return result;
}

CCommandResult CBootloaderProtocol::GetVersion(CVersionInfo& info)
{
    uint8_t data[3] = {};
    return Steps({[&] { return SendCommand(COMMAND_GET_VERSION); },
                  [&] {
                      EReply eReply = ReadData(data, 3);
                      return eReply == EReply::Ack ? ReadReply() : eReply;
                  },
                  [&] {
                      info.nVersion = data[0];
                      info.options[0] = data[1];
                      info.options[1] = data[2];
                      return EReply::Ack;
                  }});
}

CCommandResult CBootloaderProtocol::GetId(uint16_t& wId)
{
    std::vector<uint8_t> data;
    CCommandResult result = ReadList(COMMAND_GET_ID, data);
    if (!result.Ok())
        return result;
    if (data.size() != 2)
        return {EReply::Unexpected, 1};
    wId = static_cast<uint16_t>(data[0] << 8 | data[1]);
    return result;
}

// Command, then a count N, N + 1 data bytes and the closing ACK.
CCommandResult CBootloaderProtocol::ReadList(uint8_t nCommand, std::vector<uint8_t>& data)
{
    return Steps({[&] { return SendCommand(nCommand); },
                  [&] {
                      uint8_t nCount = 0;
                      EReply eReply = ReadData(&nCount, 1);
                      if (eReply != EReply::Ack)
                          return eReply == EReply::ShortAnswer ? EReply::NoAnswer : eReply;
                      data.resize(nCount + 1u);
                      eReply = ReadData(data.data(), nCount + 1u);
                      return eReply == EReply::Ack ? ReadReply() : eReply;
                  }});
}

CCommandResult CBootloaderProtocol::ReadMemory(uint32_t nAddress, uint8_t* pOut, uint32_t nLen)
{
    const uint8_t nCount = static_cast<uint8_t>(nLen - 1);
    return Steps({[&] { return SendCommand(COMMAND_READ_MEMORY); }, [&] { return SendAddress(nAddress); },
                  [&] { return SendFrame(&nCount, 1); }, [&] { return ReadData(pOut, nLen); }});
}

CCommandResult CBootloaderProtocol::Go(uint32_t nAddress)
{
    return Steps({[&] { return SendCommand(COMMAND_GO); }, [&] { return SendAddress(nAddress); }});
}

CCommandResult CBootloaderProtocol::WriteMemory(uint32_t nAddress, const uint8_t* pData, uint32_t nLen)
{
    std::vector<uint8_t> frame(nLen + 1);
    frame[0] = static_cast<uint8_t>(nLen - 1);
    std::copy_n(pData, nLen, frame.begin() + 1);
    return Steps({[&] { return SendCommand(COMMAND_WRITE_MEMORY); }, [&] { return SendAddress(nAddress); },
                  [&] { return Send(frame, 0); }});
}

CCommandResult CBootloaderProtocol::GlobalErase(uint32_t nWaitMs, const std::function<void()>& onAccepted)
{
    const uint8_t nAll = ERASE_ALL;
    return Steps({[&] { return SendCommand(COMMAND_ERASE); },
                  [&] {
                      if (onAccepted)
                          onAccepted();
                      return SendFrame(&nAll, 1, nWaitMs);
                  }});
}

CCommandResult CBootloaderProtocol::Erase(const std::vector<uint8_t>& pages, uint32_t nWaitMs)
{
    return Steps({[&] { return SendCommand(COMMAND_ERASE); }, [&] { return Send(PageFrame(pages), nWaitMs); }});
}

CCommandResult CBootloaderProtocol::ExtendedErase(const std::vector<uint16_t>& pages, uint32_t nWaitMs,
                                                  const std::function<void()>& onAccepted)
{
    return Steps({[&] { return SendCommand(COMMAND_EXTENDED_ERASE); },
                  [&] {
                      if (onAccepted)
                          onAccepted();
                      return Send(PageFrame(pages), nWaitMs);
                  }});
}

CCommandResult CBootloaderProtocol::ExtendedErase(uint16_t wSpecial, uint32_t nWaitMs,
                                                  const std::function<void()>& onAccepted)
{
    const uint8_t code[2] = {static_cast<uint8_t>(wSpecial >> 8), static_cast<uint8_t>(wSpecial)};
    return Steps({[&] { return SendCommand(COMMAND_EXTENDED_ERASE); },
                  [&] {
                      if (onAccepted)
                          onAccepted();
                      return SendFrame(code, 2, nWaitMs);
                  }});
}

CCommandResult CBootloaderProtocol::WriteProtect(const std::vector<uint8_t>& sectors)
{
    return Steps({[&] { return SendCommand(COMMAND_WRITE_PROTECT); }, [&] { return Send(PageFrame(sectors), 0); }});
}

CCommandResult CBootloaderProtocol::WriteUnprotect()
{
    return Steps({[&] { return SendCommand(COMMAND_WRITE_UNPROTECT); }, [&] { return ReadReply(); }});
}

CCommandResult CBootloaderProtocol::ReadoutProtect()
{
    return Steps({[&] { return SendCommand(COMMAND_READOUT_PROTECT); }, [&] { return ReadReply(); }});
}

CCommandResult CBootloaderProtocol::ReadoutUnprotect(uint32_t nWaitMs)
{
    return Steps({[&] { return SendCommand(COMMAND_READOUT_UNPROTECT); }, [&] { return ReadReply(nWaitMs); }});
}

// Command, address, size in words, polynomial and initial value, each
// acknowledged; then the CRC, most significant byte first, and its XOR.
// Descriptions differ on whether one more ACK comes before the CRC: both
// forms are taken, and a CRC read wrong only fails to match.
CCommandResult CBootloaderProtocol::GetChecksum(uint32_t nAddress, uint32_t nWords, uint32_t nPolynomial,
                                                uint32_t nInitial, uint32_t& nCrc)
{
    return Steps({[&] { return SendCommand(COMMAND_GET_CHECKSUM); }, [&] { return SendAddress(nAddress); },
                  [&] { return Send(BigEndian(nWords), 0); }, [&] { return Send(BigEndian(nPolynomial), 0); },
                  [&] { return Send(BigEndian(nInitial), 0); }, [&] { return ReadCrc(nCrc); }});
}

EReply CBootloaderProtocol::ReadCrc(uint32_t& nCrc)
{
    uint8_t answer[6] = {};
    EReply eReply = ReadData(answer, 5);
    const auto CheckOk = [](const uint8_t* p) { return (p[0] ^ p[1] ^ p[2] ^ p[3]) == p[4]; };
    const uint8_t* pCrc = answer;
    if (eReply == EReply::Ack && !CheckOk(answer) && answer[0] == ACK) {
        eReply = ReadData(answer + 5, 1);
        pCrc = answer + 1;
    }
    if (eReply != EReply::Ack)
        return eReply;
    if (!CheckOk(pCrc))
        return EReply::Unexpected;
    nCrc = static_cast<uint32_t>(pCrc[0]) << 24 | static_cast<uint32_t>(pCrc[1]) << 16 |
           static_cast<uint32_t>(pCrc[2]) << 8 | pCrc[3];
    return EReply::Ack;
}

EReply CBootloaderProtocol::SendCommand(uint8_t nCommand)
{
    return SendFrame(&nCommand, 1);
}

EReply CBootloaderProtocol::SendAddress(uint32_t nAddress)
{
    return Send(BigEndian(nAddress), 0);
}

EReply CBootloaderProtocol::Send(const std::vector<uint8_t>& payload, uint32_t nWaitMs)
{
    return SendFrame(payload.data(), static_cast<uint32_t>(payload.size()), nWaitMs);
}

EReply CBootloaderProtocol::ReadReply(uint32_t nWaitMs)
{
    const uint64_t nStart = m_clock();
    uint8_t nByte = 0;
    for (;;) {
        if (PastDeadline())
            return EReply::NoAnswer;
        if (m_link.Read(&nByte, 1) == 1)
            return Classify(nByte);
        if (m_clock() - nStart >= nWaitMs)
            return EReply::NoAnswer;
        if (m_onWaiting)
            m_onWaiting();
    }
}

// Completes the frame with its complement or XOR, purges, sends, and reads
// the reply. The purge throws away a late answer to an earlier frame, so it
// cannot pass for the answer to this one.
EReply CBootloaderProtocol::SendFrame(const uint8_t* pPayload, uint32_t nLen, uint32_t nWaitMs)
{
    std::vector<uint8_t> frame(nLen + 1);
    uint8_t nCheck = nLen == 1 ? 0xFF : 0x00;
    for (uint32_t i = 0; i < nLen; ++i)
        nCheck ^= frame[i] = pPayload[i];
    frame[nLen] = nCheck;
    if (PastDeadline())
        return EReply::NoAnswer;
    m_link.Purge();
    if (!m_link.Write(frame.data(), static_cast<uint32_t>(frame.size()), nullptr))
        return EReply::HangUp;
    return ReadReply(nWaitMs);
}

// Data that follows an ACK, in one read of its length.
EReply CBootloaderProtocol::ReadData(uint8_t* pOut, uint32_t nLen)
{
    if (PastDeadline())
        return EReply::NoAnswer;
    const int nGot = m_link.Read(pOut, nLen);
    return nGot == static_cast<int>(nLen) ? EReply::Ack : nGot == 0 ? EReply::NoAnswer : EReply::ShortAnswer;
}

// Runs the steps in order until one is not acknowledged.
CCommandResult CBootloaderProtocol::Steps(std::initializer_list<std::function<EReply()>> steps)
{
    int nFrame = 0;
    for (const std::function<EReply()>& step : steps) {
        EReply eReply = step();
        if (eReply != EReply::Ack)
            return {eReply, nFrame};
        ++nFrame;
    }
    return {EReply::Ack, nFrame - 1};
}
