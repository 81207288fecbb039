// The bootloader protocol against a hostile chip: every byte it reads comes
// from the input. A whole programming sequence runs (sync, Get, Get ID, Read
// Memory, Write Memory, Extended Erase, Get Checksum) with no crash and no
// read past a buffer, and a command is Ok only when the stream gave it an
// ACK for each frame that needs one, the last reply an ACK where it ends
// with one.
#include "chip/BootloaderProtocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool bTrue)
{
    if (!bTrue)
        std::abort();
}

// Reads hand out the input in order; writes are taken; nothing waits.
class CHostileLink : public CSerialLink
{
public:
    CHostileLink(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    int Open(const char*, uint32_t) override { return 1; }
    int Close() override { return 1; }
    int Read(void* pBuffer, uint32_t nCount) override
    {
        const size_t nGot = std::min<size_t>(nCount, m_nSize - m_nAt);
        // The whole buffer asked for is touched, so a short one shows under ASan.
        std::memset(pBuffer, 0xEE, nCount);
        std::memcpy(pBuffer, m_pData + m_nAt, nGot);
        m_nAt += nGot;
        if (nCount == 1 && nGot == 1) {
            ++m_nReplies;
            m_nAcks += m_pData[m_nAt - 1] == ACK;
            m_nLastReply = m_pData[m_nAt - 1];
        }
        return static_cast<int>(nGot);
    }
    int ReadWithin(void* pBuffer, uint32_t nCount, uint32_t) override { return Read(pBuffer, nCount); }
    int Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten) override
    {
        volatile uint8_t nSum = 0;
        for (uint32_t i = 0; i < nCount; ++i)
            nSum = nSum ^ static_cast<const uint8_t*>(pBuffer)[i];
        if (pWritten)
            *pWritten = nCount;
        return 1;
    }
    int Purge() override { return 1; }
    bool SetLine(EModemLine, bool) override { return true; }
    void Abort() override {}

    // Single-byte reads since the last Mark: replies, ACKs among them, the last one.
    void Mark() { m_nReplies = m_nAcks = 0; m_nLastReply = 0; }
    int Acks() const { return m_nAcks; }
    uint8_t LastReply() const { return m_nLastReply; }
    bool Exhausted() const { return m_nAt == m_nSize; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
    int m_nReplies = 0;
    int m_nAcks = 0;
    uint8_t m_nLastReply = 0;
};

// A command that is Ok had at least nAcks ACKs, and its last reply was one when bEndsWithAck.
void CheckAcks(const CCommandResult& result, const CHostileLink& link, int nAcks, bool bEndsWithAck)
{
    if (!result.Ok())
        return;
    Check(link.Acks() >= nAcks);
    Check(!bEndsWithAck || link.LastReply() == ACK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2)
        return 0;
    // The first two bytes choose the lengths; the rest is the chip's stream.
    const uint32_t nLen = pData[0] + 1u;
    const uint16_t nPages = static_cast<uint16_t>(pData[1] % 8 + 1);
    CHostileLink link(pData + 2, nSize - 2);
    uint64_t nNow = 0;
    CBootloaderProtocol protocol(link, [&nNow] { return nNow += 50; });

    link.Mark();
    const CCommandResult sync = protocol.Sync();
    Check(!sync.Ok() || link.LastReply() == ACK || link.LastReply() == NACK);

    CBootloaderInfo info;
    link.Mark();
    CheckAcks(protocol.Get(info), link, 2, true);
    uint16_t wId = 0;
    link.Mark();
    CheckAcks(protocol.GetId(wId), link, 2, true);

    std::vector<uint8_t> received(nLen);
    link.Mark();
    CheckAcks(protocol.ReadMemory(FLASH_START, received.data(), nLen), link, 3, false);

    std::vector<uint8_t> block(nLen, 0x5A);
    link.Mark();
    CheckAcks(protocol.WriteMemory(FLASH_START, block.data(), nLen), link, 3, true);

    std::vector<uint16_t> pages(nPages);
    for (uint16_t i = 0; i < nPages; ++i)
        pages[i] = i;
    link.Mark();
    CheckAcks(protocol.ExtendedErase(pages, 1000), link, 2, true);
    link.Mark();
    CheckAcks(protocol.ExtendedErase(ERASE_MASS, 1000), link, 2, true);

    uint32_t nCrc = 0;
    link.Mark();
    CheckAcks(protocol.GetChecksum(FLASH_START, (nLen + 3) / 4, 0x04C11DB7, 0xFFFFFFFF, nCrc), link, 5, false);

    // Past a deadline nothing more is read.
    protocol.SetDeadline(nNow);
    link.Mark();
    Check(protocol.WriteMemory(FLASH_START, block.data(), nLen).eReply == EReply::NoAnswer);
    Check(link.Acks() == 0 && link.LastReply() == 0);
    return 0;
}
