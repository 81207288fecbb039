#include "chip/LoaderLink.h"

#include "base/ZipCrc.h"

#include <algorithm>

namespace
{
// A word, little-endian, then what follows it: made whole at once, without
// pushes that grow the vector byte by byte.
std::vector<uint8_t> WordThen(uint32_t n, std::span<const uint8_t> rest = {})
{
    std::vector<uint8_t> out(4 + rest.size());
    for (size_t i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(n >> (8 * i));
    for (size_t i = 0; i < rest.size(); ++i)
        out[4 + i] = rest[i];
    return out;
}

uint32_t GetWord(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}

uint32_t CLoaderAnswer::FlashStatus() const
{
    return payload.size() >= 4 ? GetWord(payload.data()) : 0;
}

std::vector<uint8_t> CLoaderLink::Request(uint8_t nCommand, std::span<const uint8_t> payload)
{
    // Start, command, length, payload, then the CRC of all but the start.
    std::vector<uint8_t> frame(4 + payload.size() + 4);
    frame[0] = LOADER_REQUEST_START;
    frame[1] = nCommand;
    frame[2] = static_cast<uint8_t>(payload.size());
    frame[3] = static_cast<uint8_t>(payload.size() >> 8);
    for (size_t i = 0; i < payload.size(); ++i)
        frame[4 + i] = payload[i];
    const uint32_t nCrc = ZipCrc32(frame.data() + 1, 3 + payload.size());
    for (size_t i = 0; i < 4; ++i)
        frame[4 + payload.size() + i] = static_cast<uint8_t>(nCrc >> (8 * i));
    return frame;
}

std::vector<uint8_t> CLoaderLink::Erase(uint32_t nAddress)
{
    return Request(LOADER_ERASE, WordThen(nAddress));
}

std::vector<uint8_t> CLoaderLink::Write(uint32_t nAddress, std::span<const uint8_t> data)
{
    return Request(LOADER_WRITE, WordThen(nAddress, data));
}

std::vector<uint8_t> CLoaderLink::WritePacked(uint32_t nAddress, uint32_t nLength, std::span<const uint8_t> stream)
{
    std::vector<uint8_t> payload = WordThen(nAddress, stream);
    const uint8_t length[2] = {static_cast<uint8_t>(nLength), static_cast<uint8_t>(nLength >> 8)};
    payload.insert(payload.begin() + 4, length, length + 2);
    return Request(LOADER_WRITE_PACKED, payload);
}

std::vector<uint8_t> CLoaderLink::Rate(uint32_t nBaud)
{
    return Request(LOADER_RATE, WordThen(nBaud));
}

void CLoaderLink::Feed(std::span<const uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::optional<CLoaderAnswer> CLoaderLink::TakeAnswer()
{
    for (;;) {
        auto start = std::find(m_bytes.begin(), m_bytes.end(), LOADER_ANSWER_START);
        m_bytes.erase(m_bytes.begin(), start);
        if (m_bytes.size() < 5)
            return std::nullopt;
        size_t nLen = m_bytes[3] | m_bytes[4] << 8;
        if (nLen > LOADER_MAX_PAYLOAD) {
            ++m_nBad;
            m_bytes.erase(m_bytes.begin());
            continue;
        }
        if (m_bytes.size() < 5 + nLen + 4)
            return std::nullopt;
        if (GetWord(m_bytes.data() + 5 + nLen) != ZipCrc32(m_bytes.data() + 1, 4 + nLen)) {
            ++m_nBad;
            m_bytes.erase(m_bytes.begin());
            continue;
        }
        CLoaderAnswer answer{m_bytes[1], m_bytes[2], {m_bytes.begin() + 5, m_bytes.begin() + 5 + static_cast<long>(nLen)}};
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + 5 + static_cast<long>(nLen) + 4);
        return answer;
    }
}

size_t CLoaderLink::Missing() const
{
    auto start = std::find(m_bytes.begin(), m_bytes.end(), LOADER_ANSWER_START);
    size_t nHave = static_cast<size_t>(m_bytes.end() - start);
    if (nHave < 5)
        return 5 - nHave;
    size_t nLen = std::min<size_t>(start[3] | start[4] << 8, LOADER_MAX_PAYLOAD);
    return nHave < 5 + nLen + 4 ? 5 + nLen + 4 - nHave : 1;
}
