#include "ChipScript.h"

#include <algorithm>

namespace
{
// ACK, N, the N + 1 bytes, ACK.
CBytes ListAnswer(const CBytes& data)
{
    CBytes answer{0x79, static_cast<uint8_t>(data.size() - 1)};
    answer.insert(answer.end(), data.begin(), data.end());
    answer.push_back(0x79);
    return answer;
}
}

CBytes Pattern(uint32_t nSize)
{
    CBytes image(nSize);
    for (uint32_t i = 0; i < nSize; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    return image;
}

CBytes WithXor(CBytes bytes)
{
    uint8_t nXor = 0;
    for (uint8_t b : bytes)
        nXor ^= b;
    bytes.push_back(nXor);
    return bytes;
}

CBytes Address(uint32_t nAddress)
{
    return WithXor({static_cast<uint8_t>(nAddress >> 24), static_cast<uint8_t>(nAddress >> 16),
                    static_cast<uint8_t>(nAddress >> 8), static_cast<uint8_t>(nAddress)});
}

CBytes DataFrame(const CBytes& image, uint32_t nOffset, uint32_t nLen, uint32_t nUnit)
{
    const uint32_t nSent = (nLen + nUnit - 1) / nUnit * nUnit;
    CBytes frame(1 + nSent, 0xFF);
    frame[0] = static_cast<uint8_t>(nSent - 1);
    std::copy_n(image.begin() + nOffset, nLen, frame.begin() + 1);
    return WithXor(frame);
}

const CChipScript g_f1Chip = {0x22, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82, 0x92}, 0x0410,
                              0x1FFFF7E0, 64};
const CChipScript g_f4Chip = {0x31, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}, 0x0413,
                              0x1FFF7A22, 1024};

CExchangeList Identification(const CChipScript& chip, bool bReadable)
{
    CBytes getData{chip.nVersion};
    getData.insert(getData.end(), chip.commands.begin(), chip.commands.end());
    CExchangeList talk{
        {{0x00, 0xFF}, ListAnswer(getData)},
        {{0x02, 0xFD}, ListAnswer({static_cast<uint8_t>(chip.wProductId >> 8), static_cast<uint8_t>(chip.wProductId)})},
    };
    if (!bReadable) {
        talk.push_back({{0x11, 0xEE}, {0x1F}});
        return talk;
    }
    talk.push_back({{0x11, 0xEE}, {0x79}});
    talk.push_back({Address(chip.nSizeAddress), {0x79}});
    talk.push_back({{0x01, 0xFE},
                    {0x79, static_cast<uint8_t>(chip.wSizeKiB), static_cast<uint8_t>(chip.wSizeKiB >> 8)}});
    return talk;
}

void ExpectIdentification(CScriptedPort& port, const CChipScript& chip, bool bReadable)
{
    for (const auto& [frame, answer] : Identification(chip, bReadable))
        port.Expect(frame).Reply(answer);
}

void ExpectF1OneBlockDownload(CScriptedPort& port, const CBytes& image)
{
    ExpectIdentification(port, g_f1Chip);
    port.Expect("43 BC").Ack();
    port.Expect("FF 00").Ack();
    port.Expect("31 CE").Ack();
    port.Expect("08 00 00 00 08").Ack();
    port.Expect(DataFrame(image, 0, static_cast<uint32_t>(image.size()))).Ack();
}

void ExpectOptionArea(CScriptedPort& port, uint32_t nAddress, const CBytes& options)
{
    port.Expect("11 EE").Ack();
    port.Expect(Address(nAddress)).Ack();
    const uint8_t nLast = static_cast<uint8_t>(options.size() - 1);
    CBytes answer(1 + options.size(), 0x79);
    std::copy(options.begin(), options.end(), answer.begin() + 1);
    port.Expect(CBytes{nLast, static_cast<uint8_t>(~nLast)}).Reply(answer);
}

namespace
{
// Each 32-bit word of G0 option bytes followed by its complement.
CBytes G0Area()
{
    CBytes bytes(0x78, 0xFF);
    const auto put = [&bytes](uint32_t nOffset, uint32_t nValue) {
        for (int i = 0; i < 4; ++i) {
            bytes[nOffset + i] = static_cast<uint8_t>(nValue >> (8 * i));
            bytes[nOffset + 4 + i] = static_cast<uint8_t>(~nValue >> (8 * i));
        }
    };
    put(0x00, 0xFFFFFEAA);
    put(0x18, 0x000000FF);
    put(0x20, 0x000000FF);
    put(0x70, 0);
    return bytes;
}
}

const CBytes g_f1Options = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                            0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
const CBytes g_f4Options = {0xEC, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const CBytes g_g0Options = G0Area();
