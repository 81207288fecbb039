#include "job/FlashProgram.h"

#include "job/BaudLadder.h"
#include "job/WriteProtection.h"
#include "job/LoaderProgram.h"

#include "chip/UniqueId.h"
#include "chip/FlashLayout.h"
#include "chip/SerialPlacement.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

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

CFlashProgram::CFlashProgram(const CRunParts& parts, const CImageFile& image, const CDownloadRequest& request,
                             CDownloadOutcome& outcome, uint64_t nDeadline)
    : m_parts(parts), m_view(parts.view), m_image(image), m_request(request), m_outcome(outcome),
      m_nDeadline(nDeadline)
{
}

bool CFlashProgram::Program()
{
    CBootloaderProtocol protocol(m_parts.link, m_parts.clock);
    protocol.SetDeadline(m_nDeadline);
    m_view.StartProgress();
    m_view.ShowStatus("연결중...");
    const bool bConnected = m_bJustUnprotected ? Resynchronise(protocol) : Synchronise(protocol);
    m_bJustUnprotected = false;
    if (!bConnected || !Identify(protocol))
        return false;
    ReadUniqueIdForRecord(protocol);
    if (!CheckImageFits()) {
        // Nothing was erased or written for this image (unless it was unlocked).
        m_outcome.bRefused = !m_request.bUnlock;
        return false;
    }
    CWriteProtection protection(protocol, m_view, m_request, m_outcome, [&] { return Resynchronise(protocol); },
                                [this](const std::string& strText, const std::string& strReason) {
                                    m_view.ReportFailure(m_outcome, strText, strReason);
                                    return false;
                                });
    if (!protection.Prepare(m_image.BaseAddress(), m_image.Size()))
        return false;

    // The erase plan and the write plan: what will go on the line, decided
    // before anything is erased. Erasing the image's pages: only those of
    // the blocks written, and those of blank ones the flash does not hold.
    const CChipFacts& chip = m_outcome.chip;
    CErasePlan erasePlan = PlanErase(chip, m_image.BaseAddress(), m_image.Size(), m_request.bEraseAll);
    if (erasePlan.eKind == EEraseKind::None)
        return Fail(chip.Known() ? "지우기 실패!" : UnknownChipText());
    if (m_pSerial && !TakeSerial(erasePlan))
        return false;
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
        erasePlan = PlanPageErase(*layout, WithSerialPages(*layout, writePlan.ErasePages()));
    }

    // An erase may take seconds: the elapsed time moves meanwhile.
    protocol.OnLongWait([this] { ShowElapsed(); });
    ELoaderPath ePath = ELoaderPath::Bootloader;
    // The loader erases the image's pages only: a serial's page would stay
    // written, so a board with a serial takes the bootloader path; so does a
    // chip the boot lines could not bring back to its bootloader to verify.
    if (m_request.bLoader && !m_pSerial && !protection.BootPinIgnored())
        ePath = CLoaderProgram(m_parts, m_image, m_request, m_outcome, [this] {
                    return RunLineSteps(m_parts, m_request.bootLines.EnterSteps());
                }).Run(protocol, writePlan.Writes());
    if (ePath == ELoaderPath::Failed)
        return false;
    if (ePath == ELoaderPath::Bootloader && (!EraseFlash(protocol, erasePlan, protection) || !WritePass(protocol, writePlan.Writes())))
        return false;
    if (m_request.bVerify && !VerifyPass(verifier, protection))
        return false;
    if (m_pSerial && !WriteSerial(protocol))
        return false;
    m_view.ShowStatus("다운로드 완료!");
    if (!protection.ProtectImage())
        return false;
    if (m_request.bProtect && !ProtectFlash(protocol))
        return false;
    if (m_request.bRunTarget)
        StartTarget(protocol);
    return true;
}

bool CFlashProgram::Unprotect()
{
    CBootloaderProtocol protocol(m_parts.link, m_parts.clock);
    protocol.SetDeadline(m_nDeadline);
    m_view.ShowStatus("연결중...");
    if (!Synchronise(protocol))
        return false;
    m_view.ShowStatus("프로텍션 해제 중...");
    // The second acknowledge says the protection is gone.
    const CCommandResult result = protocol.ReadoutUnprotect();
    if (!result.Ok())
        return Fail(result.nFrame == 0 ? "프로텍션 해제 명령 오류!" : "프로텍션 해제 실행 오류!");
    m_bJustUnprotected = true;
    return true;
}

// On the ladder one try a rate: a chip timed at a rate it cannot follow
// never answers right until it is reset.
bool CFlashProgram::Synchronise(CBootloaderProtocol& protocol)
{
    do {
        const int nTries = NextBaud(m_request, m_outcome.nBaud) ? 1 : SYNC_TRIES;
        for (int nTry = 0; nTry < nTries; ++nTry) {
            if (protocol.Sync().Ok())
                return true;
            ShowElapsed();
        }
    } while (StepDown());
    return FailToConnect();
}

bool CFlashProgram::StepDown()
{
    const std::optional<uint32_t> nNext = NextBaud(m_request, m_outcome.nBaud);
    if (!nNext || !m_parts.link.SetBaud(*nNext))
        return false;
    m_outcome.nBaud = *nNext;
    return RunLineSteps(m_parts, m_request.bootLines.EnterSteps());
}

bool CFlashProgram::FailToConnect()
{
    if (m_outcome.nBaud <= DEFAULT_BAUD)
        return Fail("연결할 수 없습니다!");
    m_view.ReportFailure(m_outcome, "연결할 수 없습니다!",
                         std::to_string(m_outcome.nBaud) +
                             " bps 실패: 칩이 이 속도에 맞춰져 있습니다. 보드를 리셋한 뒤 더 느린 속도로 하세요.");
    return false;
}

bool CFlashProgram::Resynchronise(CBootloaderProtocol& protocol)
{
    const CMillisClock& clock = m_parts.clock;
    const uint64_t nStart = clock();
    do {
        const CCommandResult result = protocol.Sync(RESET_PROBE_MS);
        if (result.Ok())
            return true;
        if (result.eReply == EReply::HangUp || protocol.PastDeadline())
            break;
    } while (clock() - nStart < RESET_PROBING_MS);
    ShowElapsed();
    if (protocol.Sync().Ok())
        return true;
    ShowElapsed();
    return Fail("연결할 수 없습니다!");
}

// Get and Get ID answer on a protected chip too; Read Memory of the
// flash-size register does not, and then the table's size stands in.
bool CFlashProgram::Identify(CBootloaderProtocol& protocol)
{
    CChipFacts& chip = m_outcome.chip;
    CBootloaderInfo info;
    if (!protocol.Get(info).Ok() || !protocol.GetId(chip.wProductId).Ok())
        return Fail("칩을 알아볼 수 없습니다!");
    chip.bIdentified = true;
    chip.nBootloaderVersion = info.nVersion;
    chip.commands = info.commands;
    chip.pDevice = FindDevice(chip.wProductId);
    if (chip.pDevice)
        ReadFlashSize(protocol, chip);
    m_view.ShowStatus("연결중... " + chip.Name());
    m_view.ShowChip(chip);
    return true;
}

void CFlashProgram::ReadFlashSize(CBootloaderProtocol& protocol, CChipFacts& chip)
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
bool CFlashProgram::CheckImageFits()
{
    const CChipFacts& chip = m_outcome.chip;
    const uint32_t nBase = m_image.BaseAddress();
    if (nBase % chip.WriteUnit() != 0)
        return Fail("주소 정렬 오류!");
    if (chip.Known() && !CFlashLayout(*chip.pDevice, chip.nFlashSize).Fits(nBase, m_image.Size()))
        return Fail("이미지가 플래시보다 큽니다!");
    return true;
}

// After identification, and only for a recorded run: an unrecorded run
// sends the chip nothing new.
void CFlashProgram::ReadUniqueIdForRecord(CBootloaderProtocol& protocol)
{
    const CChipFacts& chip = m_outcome.chip;
    if ((m_parts.pRecord || m_pSerial) && chip.Known())
        m_outcome.strChipUid = ReadUniqueId(protocol, *chip.pDevice);
}

// Before anything is erased: a place the image leaves alone, on a known
// chip (an unknown one has no layout to check it against), and a number.
bool CFlashProgram::TakeSerial(const CErasePlan& erasePlan)
{
    const CChipFacts& chip = m_outcome.chip;
    const CSerialRequest& serial = m_pSerial->Request();
    if (!chip.Known()) {
        m_outcome.bRefused = !m_request.bUnlock;
        return Fail(UnknownChipText());
    }
    const CFlashLayout layout(*chip.pDevice, chip.nFlashSize);
    const bool bImagePagesErased = erasePlan.eKind == EEraseKind::Pages && !m_request.bEraseAll;
    const ESerialPlace ePlace = CSerialPlacement(layout, chip.WriteUnit())
                                    .Check(serial.nAddress, serial.nSize, m_image.BaseAddress(), m_image.Size(),
                                           bImagePagesErased);
    if (ePlace != ESerialPlace::Fits) {
        m_outcome.bRefused = !m_request.bUnlock;
        return Fail(SerialPlaceText(ePlace));
    }
    std::string strError;
    if (!m_pSerial->Allocate(m_outcome.strChipUid, strError)) {
        m_view.ReportFailure(m_outcome, "시리얼 할당 실패!", strError);
        return false;
    }
    return true;
}

// The serial's pages are erased with the image's: it is written again on every download.
std::vector<size_t> CFlashProgram::WithSerialPages(const CFlashLayout& layout, std::vector<size_t> pages) const
{
    if (!m_pSerial)
        return pages;
    const CSerialRequest& serial = m_pSerial->Request();
    for (size_t nPage : CSerialPlacement(layout, m_outcome.chip.WriteUnit()).Pages(serial.nAddress, serial.nSize)) {
        if (std::find(pages.begin(), pages.end(), nPage) == pages.end())
            pages.push_back(nPage);
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// After the image is written and verified; read back with verify on or off.
bool CFlashProgram::WriteSerial(CBootloaderProtocol& protocol)
{
    const uint32_t nAddress = m_pSerial->Request().nAddress;
    const std::vector<uint8_t>& bytes = m_pSerial->Bytes();
    const uint32_t nUnit = m_outcome.chip.WriteUnit();
    std::vector<uint8_t> block(bytes);
    block.resize((bytes.size() + nUnit - 1) / nUnit * nUnit, 0xFF);
    if (!protocol.WriteMemory(nAddress, block.data(), static_cast<uint32_t>(block.size())).Ok())
        return Fail("시리얼 쓰기 실패!");
    std::vector<uint8_t> back(bytes.size());
    if (!protocol.ReadMemory(nAddress, back.data(), static_cast<uint32_t>(back.size())).Ok() || back != bytes)
        return Fail("시리얼 검사 실패!");
    m_outcome.nSerial = m_pSerial->Number();
    m_outcome.strSerialText = m_pSerial->Text();
    return true;
}

std::string CFlashProgram::UnknownChipText() const
{
    return "알 수 없는 칩입니다! (ID " + m_outcome.chip.ProductIdText() + ")";
}

// Pages the image covers with blank blocks alone need no erase where the
// flash is blank there already. With verify on, that is asked now (by CRC,
// or by reading it back); without, they are erased. The answer decides the
// erase only: the verify still compares these bytes after the writes.
void CFlashProgram::CheckBlankPages(CFlashVerifier& verifier, CWritePlan& plan)
{
    for (const CImageRange& blank : plan.UnerasedBlanks()) {
        if (!m_request.bVerify || !verifier.Matches(blank))
            plan.EraseToo(blank);
    }
}

// Each command is acknowledged only once its pages are erased.
bool CFlashProgram::EraseFlash(CBootloaderProtocol& protocol, const CErasePlan& plan, CWriteProtection& protection)
{
    bool bShown = false;
    const auto onAccepted = [this, &bShown] {
        if (!bShown)
            m_view.ShowStatus("지우는 중...");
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
        for (size_t i = 0; i < plan.codesAlone.size() && result.Ok(); ++i)
            result = protocol.ExtendedErase(std::vector<uint16_t>{plan.codesAlone[i]}, plan.nWaitMs, onAccepted);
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
    // Pages refused once the command was taken: write protection may be why.
    if (result.eReply == EReply::Nack && result.nFrame > 0 && protection.ExplainFailure())
        return false;
    // A chip that would not be read and will not be erased is locked.
    if (!result.Ok())
        return Fail(m_outcome.chip.bReadRefused ? "디바이스가 잠겨 있습니다!" : "지우기 실패!");
    m_view.ShowStatus("지우기 OK!");
    m_view.ShowStatus("다운로드 중...");
    return true;
}

bool CFlashProgram::WritePass(CBootloaderProtocol& protocol, const std::vector<CWriteBlock>& plan)
{
    const uint32_t nBase = m_image.BaseAddress();
    uint8_t block[WRITE_BLOCK_SIZE];
    for (const CWriteBlock& write : plan) {
        std::fill(std::copy_n(m_image.Data() + write.nOffset, write.nLength, block), block + write.nSent, 0xFF);
        const CCommandResult result = protocol.WriteMemory(nBase + write.nOffset, block, write.nSent);
        // A refusal of the first block is the lock only on a chip that also
        // refused to be read; anything else is a failed write.
        if (!result.Ok() && result.nFrame == 0)
            return Fail(&write == &plan.front() && m_outcome.chip.bReadRefused && result.eReply == EReply::Nack
                            ? "디바이스가 잠겨 있습니다!"
                            : "다운로드 오류!");
        if (!result.Ok())
            return Fail(result.nFrame == 1 ? "체크섬 오류!" : "다운로드 오류!");
        ShowWritten(write.nOffset + write.nLength);
    }
    // Blank blocks at the end are in the flash already.
    if (m_outcome.nWritten < m_image.Size())
        ShowWritten(m_image.Size());
    return true;
}

void CFlashProgram::ShowWritten(uint32_t nDone)
{
    m_outcome.nWritten = nDone;
    ShowBlockDone(nDone);
}

// Every byte of the image is compared with the chip, the padding not: by
// its CRC where it has Get Checksum, else block by block.
bool CFlashProgram::VerifyPass(CFlashVerifier& verifier, CWriteProtection& protection)
{
    m_view.ShowStatus("검사 중...");
    const char* pszFailure = verifier.Verify([this](uint32_t nDone) {
        m_outcome.nVerified = nDone;
        ShowBlockDone(nDone);
    });
    if (pszFailure && std::string_view(pszFailure) == "비교 오류!" && protection.ExplainFailure())
        return false;
    return pszFailure ? Fail(pszFailure) : true;
}

void CFlashProgram::ShowBlockDone(uint32_t nDone)
{
    // nDone <= 0x200000, so the product fits in 32 bits.
    m_view.ShowProgress(nDone * 100 / m_image.Size());
    ShowElapsed();
}

bool CFlashProgram::ProtectFlash(CBootloaderProtocol& protocol)
{
    m_view.ShowStatus("프로텍션 중...");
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
void CFlashProgram::StartTarget(CBootloaderProtocol& protocol)
{
    if (!m_request.bootLines.ExitSteps().empty()) {
        ResetIntoProgram();
        return;
    }
    const uint32_t nStart = m_image.BaseAddress();
    const CCommandResult result = protocol.Go(nStart);
    if (!result.Ok() && result.nFrame == 0) {
        m_view.ShowStatus("MCU 실행 실패!");
        // The address goes out all the same, as it always has: a chip that
        // refused the command refuses it too, and is left waiting for a command.
        if (protocol.SendAddress(nStart) != EReply::Ack)
            m_view.ShowStatus("MCU 실행 실패2!");
    } else if (!result.Ok()) {
        m_view.ShowStatus("MCU 실행 실패2!");
    }
    m_view.ShowStatus("MCU 실행...");
}

// A board wired for it is reset with BOOT0 low instead of Go: the program
// starts from a real reset, not from the bootloader's clocks and USART, and
// also after readout protection, which has reset the chip into the bootloader.
void CFlashProgram::ResetIntoProgram()
{
    if (!RunLineSteps(m_parts, m_request.bootLines.ExitSteps()))
        m_view.ShowStatus("MCU 실행 실패!");
    m_view.ShowStatus("MCU 실행...");
}

void CFlashProgram::ShowElapsed()
{
    m_view.ShowElapsedSeconds(static_cast<int>(m_parts.stopwatch.ElapsedSeconds()));
}

bool CFlashProgram::Fail(const std::string& strText)
{
    m_view.ReportFailure(m_outcome, strText);
    return false;
}

bool RunLineSteps(const CRunParts& parts, const CLineSteps& steps)
{
    for (const CLineStep& step : steps) {
        if (!step.bWait && !parts.link.SetLine(step.eLine, step.bAsserted))
            return false;
        if (step.bWait && parts.wait)
            parts.wait(step.nMillis);
        else if (step.bWait)
            parts.host.Wait(step.nMillis);
    }
    return true;
}
