// Puts the loaded image into the flash: connect, identify the chip, refuse
// an image it cannot take, erase (the erase plan), write in blocks of at
// most 256 bytes (the write plan: blank ones left out where the flash is
// erased), verify (the chip's CRC or the read-back), readout protection, go.
// Unprotect removes the readout protection first. Each step
// shows itself in the window; the bytes are CBootloaderProtocol's.
#include "job/DownloadJob.h"

#include "job/FlashVerifier.h"
#include "link/FlashLayout.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace
{
constexpr int SYNC_TRIES = 2;
// After Readout Unprotect the chip resets. A 0x7F sent while it restarts is
// lost, and an ordinary sync would wait out its whole read for nothing; so
// the chip is probed with short reads until it answers, for as long as one
// ordinary try, and then given one ordinary try: never longer than today's
// two tries.
constexpr uint32_t RESET_PROBE_MS = 25;
constexpr uint64_t RESET_PROBING_MS = 500;

// The flash-size register: 16 bits, little-endian, in KiB.
constexpr uint32_t SIZE_REGISTER_BYTES = 2;
}

bool CDownloadJob::Program()
{
    CBootloaderProtocol protocol(Link(), ProtocolClock());
    protocol.SetDeadline(m_nDeadline);
    SetProgressRange();
    ShowText(m_nStatusId, "연결중...");
    const bool bConnected = m_bJustUnprotected ? Resynchronise(protocol) : Synchronise(protocol);
    m_bJustUnprotected = false;
    if (!bConnected || !Identify(protocol))
        return false;
    ReadUniqueIdForRecord(protocol);
    if (!CheckImageFits()) {
        // Nothing was erased or written for this image (unless it was unlocked).
        m_run.bRefused = !m_request.bUnlock;
        return false;
    }

    // The erase plan and the write plan: what will go on the line, decided
    // before anything is erased. Erasing the image's pages: only those of
    // the blocks written, and those of blank ones the flash does not hold.
    const CChipFacts& chip = m_run.chip;
    CErasePlan erasePlan = PlanErase(chip, m_image.BaseAddress(), m_image.Size(), m_request.bEraseAll);
    if (erasePlan.eKind == EEraseKind::None)
        return Fail(chip.Known() ? "지우기 실패!" : UnknownChipText().c_str());
    std::optional<CFlashLayout> layout;
    if (erasePlan.eKind == EEraseKind::Pages && !m_request.bEraseAll)
        layout.emplace(*chip.pDevice, chip.nFlashSize);
    CWritePlan writePlan = layout ? CWritePlan(m_image.Data(), m_image.Size(), chip.WriteUnit(),
                                               m_image.BaseAddress(), *layout)
                                  : CWritePlan(m_image.Data(), m_image.Size(), chip.WriteUnit());
    CFlashVerifier verifier(protocol, m_image.Data(), m_image.Size(), m_image.BaseAddress(),
                            chip.Lists(COMMAND_GET_CHECKSUM));
    if (layout) {
        CheckBlankPages(verifier, writePlan);
        erasePlan = PlanPageErase(*layout, writePlan.ErasePages());
    }

    // An erase may take seconds: the elapsed time moves meanwhile.
    protocol.OnLongWait([this] { ShowElapsedSeconds(); });
    if (!EraseFlash(protocol, erasePlan) || !WritePass(protocol, writePlan.Writes()))
        return false;
    if (m_request.bVerify && !VerifyPass(verifier))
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
    CBootloaderProtocol protocol(Link(), ProtocolClock());
    protocol.SetDeadline(m_nDeadline);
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

// On the ladder one try a rate: a chip timed at a rate it cannot follow
// never answers right until it is reset.
bool CDownloadJob::Synchronise(CBootloaderProtocol& protocol)
{
    do {
        const int nTries = CanStepDown() ? 1 : SYNC_TRIES;
        for (int nTry = 0; nTry < nTries; ++nTry) {
            if (protocol.Sync().Ok())
                return true;
            ShowElapsedSeconds();
        }
    } while (StepDown());
    return FailToConnect();
}

bool CDownloadJob::Resynchronise(CBootloaderProtocol& protocol)
{
    const CMillisClock clock = ProtocolClock();
    const uint64_t nStart = clock();
    do {
        const CCommandResult result = protocol.Sync(RESET_PROBE_MS);
        if (result.Ok())
            return true;
        if (result.eReply == EReply::HangUp || protocol.PastDeadline())
            break;
    } while (clock() - nStart < RESET_PROBING_MS);
    ShowElapsedSeconds();
    if (protocol.Sync().Ok())
        return true;
    ShowElapsedSeconds();
    return Fail("연결할 수 없습니다!");
}

// Get and Get ID answer on a protected chip too; Read Memory of the
// flash-size register does not, and then the table's size stands in.
bool CDownloadJob::Identify(CBootloaderProtocol& protocol)
{
    CChipFacts& chip = m_run.chip;
    CBootloaderInfo info;
    if (!protocol.Get(info).Ok() || !protocol.GetId(chip.wProductId).Ok())
        return Fail("칩을 알아볼 수 없습니다!");
    chip.bIdentified = true;
    chip.nBootloaderVersion = info.nVersion;
    chip.commands = info.commands;
    chip.pDevice = FindDevice(chip.wProductId);
    if (chip.pDevice)
        ReadFlashSize(protocol, chip);
    ShowText(m_nStatusId, ("연결중... " + chip.Name()).c_str());
    OnChipIdentified(chip);
    return true;
}

void CDownloadJob::ReadFlashSize(CBootloaderProtocol& protocol, CChipFacts& chip)
{
    uint8_t value[SIZE_REGISTER_BYTES] = {};
    const CCommandResult result =
        protocol.ReadMemory(chip.pDevice->nFlashSizeAddress, value, SIZE_REGISTER_BYTES);
    const uint32_t nSize =
        result.Ok() ? FlashSizeFromRegister(*chip.pDevice, static_cast<uint16_t>(value[0] | value[1] << 8)) : 0;
    chip.bReadRefused = result.eReply == EReply::Nack;
    chip.bSizeFromRegister = nSize != 0;
    chip.nFlashSize = nSize != 0 ? nSize : chip.pDevice->nFlashSizeMax;
}

// Before anything is erased: the image must start on a write unit and,
// where the chip's layout is known, lie inside its flash.
bool CDownloadJob::CheckImageFits()
{
    const CChipFacts& chip = m_run.chip;
    const uint32_t nBase = m_image.BaseAddress();
    if (nBase % chip.WriteUnit() != 0)
        return Fail("주소 정렬 오류!");
    if (chip.Known() && !CFlashLayout(*chip.pDevice, chip.nFlashSize).Fits(nBase, m_image.Size()))
        return Fail("이미지가 플래시보다 큽니다!");
    return true;
}

std::string CDownloadJob::UnknownChipText() const
{
    return "알 수 없는 칩입니다! (ID " + m_run.chip.ProductIdText() + ")";
}

// Pages the image covers with blank blocks alone need no erase where the
// flash is blank there already. With verify on, that is asked now (what the
// verify would ask later: by CRC, or by reading it back) and the verify skips
// what was found; without, they are erased.
void CDownloadJob::CheckBlankPages(CFlashVerifier& verifier, CWritePlan& plan)
{
    std::vector<CImageRange> found;
    for (const CImageRange& blank : plan.UnerasedBlanks()) {
        if (m_request.bVerify && verifier.Matches(blank))
            found.push_back(blank);
        else
            plan.EraseToo(blank);
    }
    verifier.Proved(found);
}

// Each command is acknowledged only once its pages are erased.
bool CDownloadJob::EraseFlash(CBootloaderProtocol& protocol, const CErasePlan& plan)
{
    bool bShown = false;
    const auto onAccepted = [this, &bShown] {
        if (!bShown)
            ShowText(m_nStatusId, "지우는 중...");
        bShown = true;
    };
    CCommandResult result;
    switch (plan.eKind) {
    case EEraseKind::Global:
        result = protocol.GlobalErase(plan.nWaitMs, onAccepted);
        break;
    case EEraseKind::Pages:
        // No page at all: an image of blank blocks the flash already holds.
        result = plan.codes.empty() ? CCommandResult{EReply::Ack, 0}
                                    : protocol.ExtendedErase(plan.codes, plan.nWaitMs, onAccepted);
        break;
    case EEraseKind::Mass:
        result = protocol.ExtendedErase(ERASE_MASS, plan.nWaitMs, onAccepted);
        break;
    case EEraseKind::Banks:
        for (uint16_t wBank : plan.codes)
            if (!(result = protocol.ExtendedErase(wBank, plan.nWaitMs, onAccepted)).Ok())
                break;
        break;
    case EEraseKind::None:
        break;
    }
    // A chip that would not be read and will not be erased is locked.
    if (!result.Ok())
        return Fail(m_run.chip.bReadRefused ? "디바이스가 잠겨 있습니다!" : "지우기 실패!");
    ShowText(m_nStatusId, "지우기 OK!");
    ShowText(m_nStatusId, "다운로드 중...");
    return true;
}

bool CDownloadJob::WritePass(CBootloaderProtocol& protocol, const std::vector<CWriteBlock>& plan)
{
    const uint32_t nBase = m_image.BaseAddress();
    uint8_t block[WRITE_BLOCK_SIZE];
    for (const CWriteBlock& write : plan) {
        std::fill(std::copy_n(m_image.Data() + write.nOffset, write.nLength, block), block + write.nSent, 0xFF);
        const CCommandResult result = protocol.WriteMemory(nBase + write.nOffset, block, write.nSent);
        // A refusal on the very first block means the flash is read-protected.
        if (!result.Ok() && result.nFrame == 0)
            return Fail(&write == &plan.front() ? "디바이스가 잠겨 있습니다!" : "다운로드 오류!");
        if (!result.Ok())
            return Fail(result.nFrame == 1 ? "체크섬 오류!" : "다운로드 오류!");
        ShowWritten(write.nOffset + write.nLength);
    }
    // Blank blocks at the end are in the flash already.
    if (m_run.nWritten < m_image.Size())
        ShowWritten(m_image.Size());
    return true;
}

void CDownloadJob::ShowWritten(uint32_t nDone)
{
    m_run.nWritten = nDone;
    ShowBlockDone(nDone);
}

// Every byte of the image is compared with the chip, the padding not: by
// its CRC where it has Get Checksum, else block by block.
bool CDownloadJob::VerifyPass(CFlashVerifier& verifier)
{
    ShowText(m_nStatusId, "검사 중...");
    const char* pszFailure = verifier.Verify([this](uint32_t nDone) {
        m_run.nVerified = nDone;
        ShowBlockDone(nDone);
    });
    return pszFailure ? Fail(pszFailure) : true;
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
// once and nothing beeps. The program starts at the image's first byte, its
// vector table (FLASH_START for a binary). A file's entry point names the
// reset handler, not a vector table, and is no address for Go.
void CDownloadJob::StartTarget(CBootloaderProtocol& protocol)
{
    if (!m_request.bootLines.ExitSteps().empty()) {
        ResetIntoProgram();
        return;
    }
    const uint32_t nStart = m_image.BaseAddress();
    const CCommandResult result = protocol.Go(nStart);
    if (!result.Ok() && result.nFrame == 0) {
        ShowText(m_nStatusId, "MCU 실행 실패!");
        // The address goes out all the same, as it always has: a chip that
        // refused the command refuses it too, and is left waiting for a command.
        if (protocol.SendAddress(nStart) != EReply::Ack)
            ShowText(m_nStatusId, "MCU 실행 실패2!");
    } else if (!result.Ok()) {
        ShowText(m_nStatusId, "MCU 실행 실패2!");
    }
    ShowText(m_nStatusId, "MCU 실행...");
}

CMillisClock CDownloadJob::ProtocolClock()
{
    if (m_protocolClock)
        return m_protocolClock;
    return [this] { return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock().Now()).count()); };
}

// A board wired for it is reset with BOOT0 low instead of Go: the program
// starts from a real reset, not from the bootloader's clocks and USART, and
// also after readout protection, which has reset the chip into the bootloader.
void CDownloadJob::ResetIntoProgram()
{
    if (!RunLineSteps(m_request.bootLines.ExitSteps()))
        ShowText(m_nStatusId, "MCU 실행 실패!");
    ShowText(m_nStatusId, "MCU 실행...");
}

bool CDownloadJob::Fail(const char* pszText)
{
    ReportFailure(pszText);
    return false;
}
