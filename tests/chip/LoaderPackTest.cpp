// Packed writes to the RAM loader: the host's packer against the loader's
// own unpacker (loader/unpack.c, built for the host here), the frame on the
// wire byte-exact (the crc as zlib computes it, worked out apart from this
// code), and the session's two requests in flight answered each as its own.
#include "ScriptedPort.h"

#include "base/Lz4Block.h"
#include "chip/LoaderLink.h"
#include "chip/LoaderSession.h"
#include "loader/unpack.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Bytes = std::vector<uint8_t>;

void NoPoll()
{
}

// Code-like bytes: words drawn mostly from a small vocabulary, as a
// program's instructions repeat, with a literal word now and then.
Bytes CodeLike(size_t nLen, uint32_t nSeed)
{
    std::mt19937 random(nSeed);
    Bytes vocabulary(4 * 48);
    for (uint8_t& n : vocabulary)
        n = static_cast<uint8_t>(random());
    Bytes bytes;
    while (bytes.size() < nLen) {
        const size_t nWord = random() % 48;
        const bool bLiteral = random() % 8 == 0;
        for (size_t i = 0; i < 4; ++i)
            bytes.push_back(bLiteral ? static_cast<uint8_t>(random()) : vocabulary[4 * nWord + i]);
    }
    bytes.resize(nLen);
    return bytes;
}

Bytes Random(size_t nLen, uint32_t nSeed)
{
    std::mt19937 random(nSeed);
    Bytes bytes(nLen);
    for (uint8_t& n : bytes)
        n = static_cast<uint8_t>(random());
    return bytes;
}

// Unpacked into exactly nCap bytes, with guard bytes behind them.
std::optional<Bytes> Unpack(const Bytes& stream, size_t nCap)
{
    Bytes out(nCap + 64, 0xEE);
    const int32_t nGot = unpack(stream.data(), static_cast<uint32_t>(stream.size()), out.data(),
                                static_cast<uint32_t>(nCap), NoPoll);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(nCap), out.end(), [](uint8_t n) { return n == 0xEE; }))
        << "written past the buffer";
    if (nGot < 0)
        return std::nullopt;
    out.resize(static_cast<size_t>(nGot));
    return out;
}

TEST(LoaderPack, RoundTripsThroughTheLoadersUnpacker)
{
    Bytes longRuns = Random(300, 5);    // a literal run and a match both past 15 + 255
    longRuns.resize(900, 0x00);
    Bytes tail = Random(300, 6);
    longRuns.insert(longRuns.end(), tail.begin(), tail.end());
    const struct
    {
        const char* pszWhat;
        Bytes data;
        double dMostRatio;      // packed size over the data's, at most
    } cases[] = {
        {"erased flash", Bytes(4096, 0xFF), 0.01},
        {"code-like", CodeLike(4096, 1), 0.75},
        {"long runs", longRuns, 0.6},
        {"random", Random(4096, 2), 1.01},
        {"one byte", {0x42}, 2.0},
        {"twelve bytes", CodeLike(12, 3), 1.1},
        {"thirteen bytes", Bytes(13, 0x11), 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const Bytes packed = CLz4Block::Pack(c.data);
        EXPECT_LE(static_cast<double>(packed.size()), c.dMostRatio * static_cast<double>(c.data.size()));
        EXPECT_EQ(Unpack(packed, c.data.size()), c.data);
        // One byte short of room: refused, not cut.
        EXPECT_EQ(Unpack(packed, c.data.size() - 1), std::nullopt);
    }
}

// LZ4's own rules: one literal, a 14-byte match one back, and the last
// five bytes as literals.
TEST(LoaderPack, WritesTheBlockFormat)
{
    EXPECT_EQ(CLz4Block::Pack(Bytes(20, 'a')), Hex("1A 61 01 00 50 61 61 61 61 61"));
}

TEST(LoaderPack, RefusesADamagedStream)
{
    const struct
    {
        const char* pszWhat;
        Bytes stream;
        size_t nCap;
    } cases[] = {
        {"literals cut short", Hex("50 61 61 61"), 16},
        {"offset cut short", Hex("1A 61 01"), 32},
        {"offset zero", Hex("1A 61 00 00 50 61 61 61 61 61"), 32},
        {"offset before the start", Hex("1A 61 02 00 50 61 61 61 61 61"), 32},
        {"match past the room", Hex("1F 61 01 00 F0 50 61 61 61 61 61"), 32},
        {"literal count cut short", Hex("F0 FF"), 600},
        {"match count cut short", Hex("1F 61 01 00 FF"), 600},
        {"literals past the room", Hex("50 61 61 61 61 61"), 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Unpack(c.stream, c.nCap), std::nullopt) << c.pszWhat;
}

TEST(LoaderPack, FramesThePackedWrite)
{
    const Bytes stream = Hex("1A 61 01 00 50 61 61 61 61 61");
    EXPECT_EQ(CLoaderLink::WritePacked(0x08000400, 20, stream),
              Hex("5A 50 10 00 00 04 00 08 14 00 1A 61 01 00 50 61 61 61 61 61 D3 CA BE E6"));
}

uint64_t NoTime()
{
    return 0;
}

// A packed and a raw write in flight: each answer is taken for its own
// request, and a packed one the loader could not unpack fails the drain.
TEST(LoaderPack, AnswersAreMatchedToTheRequestsInFlight)
{
    const Bytes stream = Hex("1A 61 01 00 50 61 61 61 61 61");
    const Bytes raw = Hex("01 02 03 04");
    const struct
    {
        const char* pszWhat;
        const char* pszFirstAnswer;
        bool bOk;
        uint8_t nStatus;
    } cases[] = {
        {"both written", "A5 50 00 00 00 BE D0 49 EA", true, LOADER_OK},
        {"stream refused", "A5 50 06 04 00 00 00 00 00 83 5B 45 C8", false, LOADER_BAD_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CScriptedPort port;
        port.Expect("5A 50 10 00 00 04 00 08 14 00 1A 61 01 00 50 61 61 61 61 61 D3 CA BE E6");
        port.Expect("5A 57 08 00 00 14 00 08 01 02 03 04 72 EE 4C 1D").Reply(c.pszFirstAnswer);
        if (c.bOk)
            port.Reply("A5 57 00 00 00 07 E8 9E 77");
        CLoaderSession session(port, NoTime);
        EXPECT_TRUE(session.QueuePacked(0x08000400, 20, stream).Ok());
        CLoaderResult first = session.Queue(0x08001400, raw);
        EXPECT_EQ(first.Ok(), c.bOk);
        EXPECT_EQ(first.nStatus, c.nStatus);
        if (c.bOk) {
            EXPECT_TRUE(session.Drain().Ok());
        }
        port.Verify();
    }
}
}
