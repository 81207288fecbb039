#include "ChipScript.h"

namespace
{
CBytes WithXor(CBytes bytes)
{
    uint8_t nXor = bytes.size() == 1 ? 0xFF : 0x00;
    for (uint8_t b : bytes)
        nXor ^= b;
    bytes.push_back(nXor);
    return bytes;
}

// ACK, N, the N + 1 bytes, ACK.
CBytes ListAnswer(const CBytes& data)
{
    CBytes answer{0x79, static_cast<uint8_t>(data.size() - 1)};
    answer.insert(answer.end(), data.begin(), data.end());
    answer.push_back(0x79);
    return answer;
}
}

const CChipScript g_f1Chip = {0x22, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82, 0x92}, 0x0410,
                              0x1FFFF7E0, 64};
const CChipScript g_f4Chip = {0x31, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}, 0x0413,
                              0x1FFF7A22, 1024};

CExchangeList Identification(const CChipScript& chip, bool bReadable)
{
    CBytes getData{chip.nVersion};
    getData.insert(getData.end(), chip.commands.begin(), chip.commands.end());
    const uint32_t a = chip.nSizeAddress;
    CExchangeList talk{
        {{0x00, 0xFF}, ListAnswer(getData)},
        {{0x02, 0xFD}, ListAnswer({static_cast<uint8_t>(chip.wProductId >> 8), static_cast<uint8_t>(chip.wProductId)})},
    };
    if (!bReadable) {
        talk.push_back({{0x11, 0xEE}, {0x1F}});
        return talk;
    }
    talk.push_back({{0x11, 0xEE}, {0x79}});
    talk.push_back({WithXor({static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                             static_cast<uint8_t>(a)}),
                    {0x79}});
    talk.push_back({{0x01, 0xFE},
                    {0x79, static_cast<uint8_t>(chip.wSizeKiB), static_cast<uint8_t>(chip.wSizeKiB >> 8)}});
    return talk;
}

void ExpectIdentification(CScriptedPort& port, const CChipScript& chip, bool bReadable)
{
    for (const auto& [frame, answer] : Identification(chip, bReadable))
        port.Expect(frame).Reply(answer);
}
