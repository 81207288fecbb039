#include "job/LoaderProgram.h"

#include "base/Lz4Block.h"
#include "chip/FlashLayout.h"
#include "chip/LoaderImage.h"
#include "chip/LoaderSession.h"

#include <algorithm>
#include <iterator>

namespace
{
// The steps of the rate, fastest first: what the loaders' clocks divide to
// within 2.5 % (F1 at 64 MHz, F4 at 84 MHz) and Linux sets on a port.
const uint32_t g_rates[] = {3000000, 2000000, 1000000};
constexpr int SYNC_TRIES = 2;
}

CLoaderProgram::CLoaderProgram(const CRunParts& parts, const CImageFile& image, const CDownloadRequest& request,
                               CDownloadOutcome& outcome, std::function<bool()> resetIntoBootloader)
    : m_parts(parts), m_image(image), m_request(request), m_outcome(outcome),
      m_resetIntoBootloader(std::move(resetIntoBootloader))
{
}

ELoaderPath CLoaderProgram::Run(CBootloaderProtocol& protocol, const std::vector<CWriteBlock>& writes)
{
    const CChipFacts& chip = m_outcome.chip;
    const CLoaderImage* pLoader = chip.Known() ? LoaderForProduct(LoaderImages(), chip.wProductId) : nullptr;
    // A protected chip refuses Write Memory and Go; without boot lines nothing
    // brings the chip back from the loader.
    if (!pLoader || chip.bReadRefused || m_request.bootLines.EnterSteps().empty())
        return ELoaderPath::Bootloader;

    m_parts.view.ShowStatus("로더 시작 중...");
    CLoaderSession session(m_parts.link, m_parts.clock);
    if (!session.Launch(protocol, *pLoader, m_outcome.nBaud))
        return session.Started() ? GiveUp(protocol) : ELoaderPath::Bootloader;
    std::vector<uint32_t> rates;
    std::copy_if(std::begin(g_rates), std::end(g_rates), std::back_inserter(rates),
                 [this](uint32_t nRate) { return nRate <= m_request.nLoaderMaxBaud; });
    if (!session.AgreeRate(rates))
        return GiveUp(protocol);

    m_parts.view.ShowStatus("지우는 중...");
    if (!Erase(session))
        return GiveUp(protocol);
    m_parts.view.ShowStatus("지우기 OK!");
    m_parts.view.ShowStatus("다운로드 중...");
    if (!WriteAll(session, writes))
        return GiveUp(protocol);
    if (!BackToBootloader(protocol)) {
        m_parts.view.ReportFailure(m_outcome, "연결할 수 없습니다!");
        return ELoaderPath::Failed;
    }
    m_outcome.bByLoader = true;
    return ELoaderPath::Programmed;
}

// The pages the image covers (all with --erase=all): also on a chip whose
// bootloader erases the whole flash at once.
std::vector<uint32_t> CLoaderProgram::EraseAddresses() const
{
    const CChipFacts& chip = m_outcome.chip;
    CFlashLayout layout(*chip.pDevice, chip.nFlashSize);
    std::vector<uint32_t> addresses;
    if (m_request.bEraseAll) {
        for (const CFlashSector& sector : layout.Sectors())
            addresses.push_back(sector.nAddress);
        return addresses;
    }
    for (size_t nIndex : layout.Covering(m_image.BaseAddress(), m_image.Size()))
        addresses.push_back(layout.Sectors()[nIndex].nAddress);
    return addresses;
}

// Every page at once when the image covers them all (a mass erase takes
// less than the pages one by one: 40 ms against 20 ms each on an F1).
bool CLoaderProgram::Erase(CLoaderSession& session) const
{
    const CChipFacts& chip = m_outcome.chip;
    const std::vector<uint32_t> addresses = EraseAddresses();
    if (addresses.size() == CFlashLayout(*chip.pDevice, chip.nFlashSize).Sectors().size())
        return session.EraseAll().Ok();
    for (uint32_t nAddress : addresses)
        if (!session.Erase(nAddress).Ok())
            return false;
    return true;
}

// A chunk packed when that makes it smaller, else raw in the loader's blocks.
bool CLoaderProgram::QueueChunk(CLoaderSession& session, uint32_t nAddress, std::span<const uint8_t> chunk) const
{
    if (m_request.bLoaderPack) {
        const std::vector<uint8_t> packed = CLz4Block::Pack(chunk);
        if (packed.size() + 2 < chunk.size())
            return session.QueuePacked(nAddress, static_cast<uint32_t>(chunk.size()), packed).Ok();
    }
    for (size_t nAt = 0; nAt < chunk.size(); nAt += LOADER_MAX_BLOCK)
        if (!session.Queue(nAddress + static_cast<uint32_t>(nAt), chunk.subspan(nAt, std::min<size_t>(LOADER_MAX_BLOCK, chunk.size() - nAt))).Ok())
            return false;
    return true;
}

// Neighbouring blocks of the plan go together, up to what the loader unpacks at once.
bool CLoaderProgram::WriteAll(CLoaderSession& session, const std::vector<CWriteBlock>& writes)
{
    const uint32_t nBase = m_image.BaseAddress();
    const size_t nMost = m_request.bLoaderPack ? LOADER_MAX_UNPACKED : LOADER_MAX_BLOCK;
    std::vector<uint8_t> chunk;
    uint32_t nChunkOffset = 0, nDone = 0;
    auto flush = [&]() {
        if (chunk.empty())
            return true;
        if (!QueueChunk(session, nBase + nChunkOffset, chunk))
            return false;
        m_outcome.nWritten = nDone;
        m_parts.view.ShowProgress(nDone * 100 / m_image.Size());
        chunk.clear();
        return true;
    };
    for (const CWriteBlock& write : writes) {
        if (!chunk.empty() && (nChunkOffset + chunk.size() != write.nOffset || chunk.size() + write.nSent > nMost))
            if (!flush())
                return false;
        if (chunk.empty())
            nChunkOffset = write.nOffset;
        chunk.insert(chunk.end(), m_image.Data() + write.nOffset, m_image.Data() + write.nOffset + write.nLength);
        chunk.resize(chunk.size() + (write.nSent - write.nLength), 0xFF);
        nDone = write.nOffset + write.nLength;
    }
    if (!flush() || !session.Drain().Ok())
        return false;
    // Blank blocks at the end are in the flash already.
    m_outcome.nWritten = m_image.Size();
    return true;
}

ELoaderPath CLoaderProgram::GiveUp(CBootloaderProtocol& protocol)
{
    m_parts.view.ShowStatus("로더 응답 없음! 부트로더로 진행...");
    if (!BackToBootloader(protocol)) {
        m_parts.view.ReportFailure(m_outcome, "연결할 수 없습니다!");
        return ELoaderPath::Failed;
    }
    m_outcome.nWritten = 0;
    return ELoaderPath::Bootloader;
}

bool CLoaderProgram::BackToBootloader(CBootloaderProtocol& protocol)
{
    if (!m_parts.link.SetBaud(m_outcome.nBaud) || !m_resetIntoBootloader())
        return false;
    m_parts.link.Purge();
    for (int nTry = 0; nTry < SYNC_TRIES; ++nTry)
        if (protocol.Sync().Ok())
            return true;
    return false;
}
