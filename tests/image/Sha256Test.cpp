// SHA-256 against the FIPS 180-4 examples and NIST's byte-oriented vectors,
// fed whole and in uneven pieces (the block boundary is where a fault hides).
#include "image/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CVector
{
    const char* pszName;
    std::string strMessage;
    const char* pszDigest;
};

std::string Hex(const std::array<uint8_t, 32>& digest)
{
    static const char* const DIGITS = "0123456789abcdef";
    std::string strHex;
    for (uint8_t n : digest) {
        strHex += DIGITS[n >> 4];
        strHex += DIGITS[n & 15];
    }
    return strHex;
}

const std::vector<CVector>& Vectors()
{
    static const std::vector<CVector> vectors = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"112 bytes",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // NIST SHAVS short messages: one byte, and a whole 64-byte block of 0x00.
        {"byte bd", "\xbd", "68325720aabd7c82f30f554b313d0570c95accbb7dc4b5aae11204c08ffe732b"},
        {"64 zero bytes", std::string(64, '\0'), "f5a5fd42d16a20302798ef6ed309979b43003d2320d9f0e8ea9831a92759fb4b"},
    };
    return vectors;
}

TEST(Sha256, DigestsOfTheStandardVectorsWholeAndInPieces)
{
    for (const CVector& v : Vectors()) {
        const auto* pData = reinterpret_cast<const uint8_t*>(v.strMessage.data());
        EXPECT_EQ(CSha256::HexDigest(pData, v.strMessage.size()), v.pszDigest) << v.pszName;
        for (size_t nPiece : {1u, 3u, 63u, 65u}) {
            CSha256 sha;
            for (size_t nAt = 0; nAt < v.strMessage.size(); nAt += nPiece)
                sha.Add(pData + nAt, std::min(nPiece, v.strMessage.size() - nAt));
            EXPECT_EQ(Hex(sha.Finish()), v.pszDigest) << v.pszName << " in pieces of " << nPiece;
        }
    }
}

}  // namespace
