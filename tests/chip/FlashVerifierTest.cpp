// The verify over the protocol, frame by frame: the chip's CRC where it has
// Get Checksum, the read-back where it has not or where the CRC is refused
// or differs.
#include "ChipScript.h"
#include "ProtocolFixture.h"
#include "chip/FlashVerifier.h"
#include "base/StmCrc.h"

#include <optional>
#include <string>

namespace
{
CBytes Concat(CBytes a, const CBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CVerifierTest : public CProtocolTest
{
protected:
    // A Get Checksum of nWords words at nOffset, answered with ACK, nCrc and its XOR.
    void ExpectChecksum(uint32_t nOffset, uint32_t nWords, uint32_t nCrc)
    {
        m_port.Expect("A1 5E").Ack();
        m_port.Expect(Address(0x08000000 + nOffset)).Ack();
        m_port.Expect(Address(nWords)).Ack();
        m_port.Expect("04 C1 1D B7 6F").Ack();
        m_port.Expect("FF FF FF FF 00").Ack().Reply(Concat({0x79}, Address(nCrc)));
    }
    // A read of nLen bytes at nOffset answered with chip's bytes there.
    void ExpectRead(uint32_t nOffset, uint32_t nLen)
    {
        m_port.Expect("11 EE").Ack();
        m_port.Expect(Address(0x08000000 + nOffset)).Ack();
        m_port.Expect(CBytes{static_cast<uint8_t>(nLen - 1), static_cast<uint8_t>(~(nLen - 1))})
            .Reply(Concat({0x79}, CBytes(m_chip.begin() + nOffset, m_chip.begin() + nOffset + nLen)));
    }
    uint32_t CrcOf(uint32_t nOffset, uint32_t nWords) { return StmCrc32(m_chip.data() + nOffset, nWords); }

    const char* Verify(bool bChecksum)
    {
        CFlashVerifier verifier(m_protocol, m_image.data(), static_cast<uint32_t>(m_image.size()), 0x08000000,
                                bChecksum);
        return verifier.Verify([this](uint32_t nDone) { m_done.push_back(nDone); });
    }

    CBytes m_image = Pattern(600);
    CBytes m_chip = m_image;     // what the flash holds
    std::vector<uint32_t> m_done;
};
}

TEST_F(CVerifierTest, OneChecksumProvesTheWholeWordsAndTheLastBytesAreReadBack)
{
    m_image = m_chip = Pattern(602);
    ExpectChecksum(0, 150, CrcOf(0, 150));
    ExpectRead(600, 2);
    EXPECT_EQ(Verify(true), nullptr);
    EXPECT_EQ(m_done, std::vector<uint32_t>{602});
}

TEST_F(CVerifierTest, AChecksumRefusedOrDifferentFallsBackToReadingEveryBlock)
{
    struct CCase
    {
        const char* pszName;
        bool bRefused;
        bool bFault;        // a byte of the third block differs on the chip
        const char* pszResult;
    };
    const CCase cases[] = {
        {"refused, flash right", true, false, nullptr},
        {"refused, flash wrong", true, true, "비교 오류!"},
        {"another CRC, flash right", false, false, nullptr},
        {"CRC differs, flash wrong", false, true, "비교 오류!"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_chip = m_image;
        m_done.clear();
        if (c.bFault)
            m_chip[590] = 0x00;
        if (c.bRefused)
            m_port.Expect("A1 5E").Nack();
        else
            ExpectChecksum(0, 150, c.bFault ? CrcOf(0, 150) : CrcOf(0, 150) ^ 1);
        ExpectRead(0, 256);
        ExpectRead(256, 256);
        ExpectRead(512, 88);
        EXPECT_STREQ(Verify(true), c.pszResult);
        m_port.Verify();
    }
}

TEST_F(CVerifierTest, WithoutTheCommandEveryBlockIsReadBack)
{
    ExpectRead(0, 256);
    ExpectRead(256, 256);
    ExpectRead(512, 88);
    EXPECT_EQ(Verify(false), nullptr);
    EXPECT_EQ(m_done, (std::vector<uint32_t>{256, 512, 600}));

    m_chip[10] ^= 0x40;
    ExpectRead(0, 256);
    EXPECT_STREQ(Verify(false), "비교 오류!") << "the first block that differs ends it";
}

// A range found matching before the erase is compared again: the answer
// then may have been corrupted, and the flash may hold other bytes.
TEST_F(CVerifierTest, ARangeFoundMatchingBeforeIsReadBackAgain)
{
    CFlashVerifier verifier(m_protocol, m_image.data(), 600, 0x08000000, false);
    ExpectRead(256, 256);
    EXPECT_TRUE(verifier.Matches({256, 256}));

    m_chip[300] ^= 0x08;
    ExpectRead(0, 256);
    ExpectRead(256, 256);
    EXPECT_STREQ(verifier.Verify({}), "비교 오류!");
}

TEST_F(CVerifierTest, MatchesAsksOneChecksumOrReadsTheRange)
{
    CFlashVerifier withCrc(m_protocol, m_image.data(), 600, 0x08000000, true);
    ExpectChecksum(256, 64, CrcOf(256, 64));
    EXPECT_TRUE(withCrc.Matches({256, 256}));

    m_chip[300] = 0xFF;
    ExpectChecksum(256, 64, CrcOf(256, 64));
    ExpectRead(256, 256);
    EXPECT_FALSE(withCrc.Matches({256, 256}));

    CFlashVerifier readBack(m_protocol, m_image.data(), 600, 0x08000000, false);
    m_port.Expect("11 EE").Ack();
    m_port.Expect(Address(0x08000100)).Nack();
    EXPECT_FALSE(readBack.Matches({256, 256})) << "a range that cannot be read is not found matching";
}
