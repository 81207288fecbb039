#include "chip/LoaderSession.h"

#include <algorithm>

namespace
{
constexpr uint32_t WRITE_BLOCK = 256;       // Write Memory's most
// A request the loader answers at once: room for an adapter's latency timer
// (16 ms) and a busy host, as the bootloader protocol's own reads allow.
constexpr uint32_t ANSWER_MS = 500;
constexpr uint32_t WRITE_MS = 1000;         // a packed block: 2048 half-words at 52.5 us on an F1 (108 ms), with margin
constexpr uint32_t ERASE_MS = 4000;         // a 128 KiB F4 sector: 1 s typical, 2 s at most (DS8626)
constexpr uint32_t ERASE_ALL_MS = 20000;    // a 1 MiB F4: 8 s typical, 16 s at most (DS8626)
const uint8_t g_probe[] = {0x55, 0xAA, 0x00, 0xFF, 0x0F, 0xF0, 0x5A, 0xA5, 0x33, 0xCC, 0x01, 0x80};

// Taken, its answer still to come; or nothing left to come: OK so far.
CLoaderResult Accepted()
{
    CLoaderResult result;
    result.bAnswered = true;
    result.nStatus = LOADER_OK;
    return result;
}
}

CLoaderSession::CLoaderSession(CSerialLink& link, CMillisClock clock) : m_link(link), m_clock(std::move(clock))
{
}

bool CLoaderSession::Launch(CBootloaderProtocol& protocol, const CLoaderImage& image, uint32_t nBaud)
{
    m_nBaud = nBaud;
    std::vector<uint8_t> code = PatchedLoader(image, nBaud);
    code.resize((code.size() + 3) & ~size_t{3}, 0);
    for (size_t nAt = 0; nAt < code.size(); nAt += WRITE_BLOCK) {
        uint32_t nLen = static_cast<uint32_t>(std::min<size_t>(WRITE_BLOCK, code.size() - nAt));
        if (!protocol.WriteMemory(image.nOrigin + static_cast<uint32_t>(nAt), code.data() + nAt, nLen).Ok())
            return false;
    }
    if (!protocol.Go(image.nOrigin).Ok())
        return false;
    m_bStarted = true;
    std::optional<CLoaderAnswer> info = Ask(CLoaderLink::Info(), ANSWER_MS);
    return info && info->nStatus == LOADER_OK && info->payload.size() >= 2 && info->payload[1] == image.nFamily;
}

std::optional<uint32_t> CLoaderSession::AgreeRate(std::span<const uint32_t> rates)
{
    for (uint32_t nRate : rates) {
        if (nRate <= m_nBaud)
            break;
        std::optional<CLoaderAnswer> answer = Ask(CLoaderLink::Rate(nRate), ANSWER_MS);
        if (!answer)
            return std::nullopt;
        if (answer->nStatus != LOADER_OK)
            continue;       // a rate this loader's clock cannot make
        if (m_link.SetBaud(nRate)) {
            std::optional<CLoaderAnswer> echo = Ask(CLoaderLink::Echo(g_probe), ANSWER_MS);
            if (echo && echo->nStatus == LOADER_OK && std::ranges::equal(echo->payload, g_probe)) {
                m_nBaud = nRate;
                return m_nBaud;
            }
        }
        if (!BackToCurrentRate())
            return std::nullopt;
    }
    return m_nBaud;
}

// The loader goes back at the first broken byte; the request that broke
// may be lost, so the current rate is asked twice.
bool CLoaderSession::BackToCurrentRate()
{
    if (!m_link.SetBaud(m_nBaud))
        return false;
    for (int nTry = 0; nTry < 2; ++nTry) {
        std::optional<CLoaderAnswer> info = Ask(CLoaderLink::Info(), ANSWER_MS);
        if (info && info->nStatus == LOADER_OK)
            return true;
    }
    return false;
}

CLoaderResult CLoaderSession::Erase(uint32_t nAddress)
{
    return Result(Ask(CLoaderLink::Erase(nAddress), ERASE_MS), LOADER_ERASE);
}

CLoaderResult CLoaderSession::EraseAll()
{
    return Result(Ask(CLoaderLink::EraseAll(), ERASE_ALL_MS), LOADER_ERASE_ALL);
}

CLoaderResult CLoaderSession::Write(uint32_t nAddress, std::span<const uint8_t> data)
{
    return Result(Ask(CLoaderLink::Write(nAddress, data), WRITE_MS), LOADER_WRITE);
}

CLoaderResult CLoaderSession::Queue(uint32_t nAddress, std::span<const uint8_t> data)
{
    return QueueRequest(CLoaderLink::Write(nAddress, data));
}

CLoaderResult CLoaderSession::QueuePacked(uint32_t nAddress, uint32_t nLength, std::span<const uint8_t> stream)
{
    return QueueRequest(CLoaderLink::WritePacked(nAddress, nLength, stream));
}

CLoaderResult CLoaderSession::QueueRequest(const std::vector<uint8_t>& request)
{
    if (m_inFlight.empty())
        m_link.Purge();
    if (!m_link.Write(request.data(), static_cast<uint32_t>(request.size()), nullptr))
        return {};
    m_inFlight.push_back(request[1]);
    if (m_inFlight.size() < 2)
        return Accepted();
    const uint8_t nOldest = m_inFlight.front();
    m_inFlight.pop_front();
    return Result(Await(WRITE_MS), nOldest);
}

CLoaderResult CLoaderSession::Drain()
{
    CLoaderResult result = Accepted();
    for (; !m_inFlight.empty() && result.Ok(); m_inFlight.pop_front())
        result = Result(Await(WRITE_MS), m_inFlight.front());
    m_inFlight.clear();
    return result;
}

CLoaderResult CLoaderSession::Result(const std::optional<CLoaderAnswer>& answer, uint8_t nCommand) const
{
    CLoaderResult result;
    if (!answer || answer->nCommand != nCommand)
        return result;
    result.bAnswered = true;
    result.nStatus = answer->nStatus;
    result.nFlashStatus = answer->FlashStatus();
    return result;
}

std::optional<CLoaderAnswer> CLoaderSession::Ask(const std::vector<uint8_t>& request, uint32_t nWaitMs)
{
    m_link.Purge();
    if (!m_link.Write(request.data(), static_cast<uint32_t>(request.size()), nullptr))
        return std::nullopt;
    return Await(nWaitMs);
}

// One answer, read no further than its last byte: the next may follow it.
std::optional<CLoaderAnswer> CLoaderSession::Await(uint32_t nWaitMs)
{
    const uint64_t nUntil = m_clock() + nWaitMs;
    CLoaderLink reader;
    for (;;) {
        if (std::optional<CLoaderAnswer> answer = reader.TakeAnswer())
            return answer;
        const uint64_t nNow = m_clock();
        if (nNow >= nUntil)
            return std::nullopt;
        std::vector<uint8_t> chunk(reader.Missing());
        int nGot = m_link.ReadWithin(chunk.data(), static_cast<uint32_t>(chunk.size()),
                                     static_cast<uint32_t>(nUntil - nNow));
        if (nGot <= 0)
            return std::nullopt;
        reader.Feed(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(nGot)));
    }
}
