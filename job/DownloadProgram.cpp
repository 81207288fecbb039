// Puts the loaded image into the flash: connect, global erase, write in
// blocks of at most 256 bytes, read back and compare, readout protection,
// go. Unprotect removes the readout protection first. Each step shows itself
// in the window; the bytes are CBootloaderProtocol's.
#include "job/DownloadJob.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int SYNC_TRIES = 2;
constexpr uint32_t BLOCK_SIZE = 256;
// After Readout Unprotect the chip resets. A 0x7F sent while it restarts is
// lost, and an ordinary sync would wait out its whole read for nothing; so
// the chip is probed with short reads until it answers, for as long as one
// ordinary try, and then given one ordinary try: never longer than today's
// two tries.
constexpr uint32_t RESET_PROBE_MS = 25;
constexpr uint64_t RESET_PROBING_MS = 500;

uint32_t BlockLength(uint32_t nImageLen, uint32_t nDone)
{
    return std::min(nImageLen - nDone, BLOCK_SIZE);
}
}

bool CDownloadJob::Program()
{
    CBootloaderProtocol protocol(Link(), m_clock);
    SetProgressRange();
    ShowText(m_nStatusId, "연결중...");
    const bool bConnected = m_bJustUnprotected ? Resynchronise(protocol) : Synchronise(protocol);
    m_bJustUnprotected = false;
    if (!bConnected)
        return false;
    IdentifyForRecord(protocol);
    if (!EraseFlash(protocol) || !WritePass(protocol))
        return false;
    if (m_request.bVerify && !VerifyPass(protocol))
        return false;
    ShowText(m_nStatusId, "다운로드 완료!");
    if (m_request.bProtect && !ProtectFlash(protocol))
        return false;
    if (m_request.bRunTarget)
        StartTarget(protocol);
    return true;
}

bool CDownloadJob::Unprotect()
{
    CBootloaderProtocol protocol(Link(), m_clock);
    ShowText(m_nStatusId, "연결중...");
    if (!Synchronise(protocol))
        return false;
    ShowText(m_nStatusId, "프로텍션 해제 중...");
    // The second acknowledge says the protection is gone.
    const CCommandResult result = protocol.ReadoutUnprotect();
    if (!result.Ok())
        return Fail(result.nFrame == 0 ? "프로텍션 해제 명령 오류!" : "프로텍션 해제 실행 오류!");
    m_bJustUnprotected = true;
    return true;
}

bool CDownloadJob::Synchronise(CBootloaderProtocol& protocol)
{
    for (int nTry = 0; nTry < SYNC_TRIES; ++nTry) {
        if (protocol.Sync().Ok())
            return true;
        ShowElapsedSeconds();
    }
    return Fail("연결할 수 없습니다!");
}

bool CDownloadJob::Resynchronise(CBootloaderProtocol& protocol)
{
    const uint64_t nStart = m_clock();
    do {
        const CCommandResult result = protocol.Sync(RESET_PROBE_MS);
        if (result.Ok())
            return true;
        if (result.eReply == EReply::HangUp)
            break;
    } while (m_clock() - nStart < RESET_PROBING_MS);
    ShowElapsedSeconds();
    if (protocol.Sync().Ok())
        return true;
    ShowElapsedSeconds();
    return Fail("연결할 수 없습니다!");
}

bool CDownloadJob::EraseFlash(CBootloaderProtocol& protocol)
{
    // Acknowledged only once the whole flash is erased.
    const CCommandResult result = protocol.GlobalErase(0, [this] { ShowText(m_nStatusId, "지우는 중..."); });
    if (!result.Ok())
        return Fail("지우기 실패!");
    ShowText(m_nStatusId, "지우기 OK!");
    ShowText(m_nStatusId, "다운로드 중...");
    return true;
}

bool CDownloadJob::WritePass(CBootloaderProtocol& protocol)
{
    const uint32_t nImageLen = m_image.Size();
    for (uint32_t nDone = 0; nDone < nImageLen;) {
        const uint32_t nLen = BlockLength(nImageLen, nDone);
        const CCommandResult result = protocol.WriteMemory(FLASH_START + nDone, m_image.Data() + nDone, nLen);
        // A refusal on the very first block means the flash is read-protected.
        if (!result.Ok() && result.nFrame == 0)
            return Fail(nDone == 0 ? "디바이스가 잠겨 있습니다!" : "다운로드 오류!");
        if (!result.Ok())
            return Fail(result.nFrame == 1 ? "체크섬 오류!" : "다운로드 오류!");
        nDone += nLen;
        m_run.nWritten = nDone;
        ShowBlockDone(nDone);
    }
    return true;
}

bool CDownloadJob::VerifyPass(CBootloaderProtocol& protocol)
{
    static const char* const FAILURES[] = {"읽기 오류!", "읽기 체크섬 오류!", "읽기 사이즈 오류!", "읽기 데이터 오류!"};
    ShowText(m_nStatusId, "검사 중...");
    const uint32_t nImageLen = m_image.Size();
    uint8_t received[BLOCK_SIZE];
    for (uint32_t nDone = 0; nDone < nImageLen;) {
        const uint32_t nLen = BlockLength(nImageLen, nDone);
        // Only a whole block is compared: the rest of a short one would be
        // left over from the block before.
        const CCommandResult result = protocol.ReadMemory(FLASH_START + nDone, received, nLen);
        if (!result.Ok())
            return Fail(FAILURES[std::min(result.nFrame, 3)]);
        if (std::memcmp(received, m_image.Data() + nDone, nLen) != 0)
            return Fail("비교 오류!");
        nDone += nLen;
        m_run.nVerified = nDone;
        ShowBlockDone(nDone);
    }
    return true;
}

void CDownloadJob::ShowBlockDone(uint32_t nDone)
{
    // nDone <= 0x200000, so the product fits in 32 bits.
    SetProgressPos(nDone * 100 / m_image.Size());
    ShowElapsedSeconds();
}

bool CDownloadJob::ProtectFlash(CBootloaderProtocol& protocol)
{
    ShowText(m_nStatusId, "프로텍션 중...");
    const CCommandResult result = protocol.ReadoutProtect();
    if (result.Ok())
        return true;
    if (result.nFrame == 0)
        return Fail("프로텍션 명령 오류!");
    // The second acknowledge: missing, or something else.
    const bool bAnswered = result.eReply == EReply::Nack || result.eReply == EReply::Unexpected;
    return Fail(bAnswered ? "프로텍션 실행 오류!" : "프로텍션 응답 오류!");
}

// Starting the program never fails the download: its texts are replaced at
// once and nothing beeps.
void CDownloadJob::StartTarget(CBootloaderProtocol& protocol)
{
    const CCommandResult result = protocol.Go(FLASH_START);
    if (!result.Ok() && result.nFrame == 0) {
        ShowText(m_nStatusId, "MCU 실행 실패!");
        // The address goes out all the same, as it always has: a chip that
        // refused the command refuses it too, and is left waiting for a command.
        if (protocol.SendAddress(FLASH_START) != EReply::Ack)
            ShowText(m_nStatusId, "MCU 실행 실패2!");
    } else if (!result.Ok()) {
        ShowText(m_nStatusId, "MCU 실행 실패2!");
    }
    ShowText(m_nStatusId, "MCU 실행...");
}

bool CDownloadJob::Fail(const char* pszText)
{
    ReportFailure(pszText);
    return false;
}
