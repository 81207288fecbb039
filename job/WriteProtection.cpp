#include "job/WriteProtection.h"

#include "chip/FlashLayout.h"

#include <algorithm>

namespace {

// A switch that changes the option bytes: they must be read, whatever else says.
bool ChangesOptionBytes(const CDownloadRequest& request)
{
    return request.bUnprotectWrite || request.bProtectWrite || request.bBootFromPin;
}

}  // namespace

CWriteProtection::CWriteProtection(CBootloaderProtocol& protocol, CJobView& view, const CDownloadRequest& request,
                                   CDownloadOutcome& outcome, CResync resync, CFail fail)
    : m_protocol(protocol), m_view(view), m_request(request), m_outcome(outcome), m_resync(std::move(resync)),
      m_fail(std::move(fail))
{
}

bool CWriteProtection::Wanted(const CDownloadRequest& request, const CChipFacts& chip)
{
    if (ChangesOptionBytes(request))
        return true;
    // Unasked, a 2.x chip is sent only what it always was.
    return request.checkProtection.value_or(chip.nBootloaderVersion >= 0x30 && chip.pDevice &&
                                            chip.pDevice->OptionBytes() && !chip.bReadRefused);
}

bool CWriteProtection::Prepare(uint32_t nBase, uint32_t nSize)
{
    const CChipFacts& chip = m_outcome.chip;
    m_pLayout = chip.pDevice ? chip.pDevice->OptionBytes() : nullptr;
    m_nBase = nBase;
    m_nSize = nSize;
    if (!Wanted(m_request, chip))
        return true;
    m_bChecked = true;
    // A line whose option bytes the table does not know cannot be changed safely.
    if (!m_pLayout)
        return m_request.bProtectWrite || m_request.bBootFromPin ? m_fail("옵션 바이트를 모르는 칩입니다!", chip.Name()) : true;
    if (!Read())
        return false;
    if (!m_options)
        return true;    // not readable (readout protection): nothing to check or change
    if (m_request.bBootFromPin && !SelectBootFromPin())
        return false;
    // Once programmed, such a chip is not brought back by the boot lines.
    if (!m_options->BootFromPin() && !m_request.bBootFromPin && !m_request.bootLines.EnterSteps().empty())
        m_view.ShowStatus("BOOT0 핀이 무시됩니다! (--boot-from-pin)");
    // Write Protect resets the chip: one that then starts its new program
    // instead of the bootloader is lost to this run and the next.
    if (m_request.bProtectWrite && !m_options->BootFromPin())
        return m_fail("BOOT0로 부트로더에 들어갈 수 없게 됩니다!", "--boot-from-pin");

    const std::vector<uint32_t> covered = CoveredUnits();
    if (m_request.bProtectWrite && !EditAllowed(false))
        return false;
    if (m_request.bProtectWrite && !CanProtect(*m_pLayout, m_imageUnits))
        return m_fail("쓰기 보호할 수 없는 섹터입니다!", UnitsText(m_imageUnits));
    if (!m_options->ProtectedUnits().empty() && m_request.bUnprotectWrite)
        return RemoveWriteProtection();
    if (!covered.empty())
        return FailCovered(covered);
    return true;
}

// The chip acknowledges erase and write of a protected sector and keeps it,
// or refuses them: either way the operator is told why.
bool CWriteProtection::ExplainFailure()
{
    if (m_bChecked || m_request.checkProtection == false || !m_pLayout || m_outcome.chip.bReadRefused)
        return false;
    m_bChecked = true;
    if (!Read() || !m_options)
        return false;
    const std::vector<uint32_t> covered = CoveredUnits();
    if (covered.empty())
        return false;
    FailCovered(covered);
    return true;
}

bool CWriteProtection::FailCovered(const std::vector<uint32_t>& covered)
{
    return m_fail("쓰기 보호된 섹터입니다!", "보호 섹터 " + UnitsText(covered) + ": --unprotect-write로 해제");
}

// The image's sectors (kept for Write Protect) that the options read protect.
std::vector<uint32_t> CWriteProtection::CoveredUnits()
{
    const CChipFacts& chip = m_outcome.chip;
    const CFlashLayout layout(*chip.pDevice, chip.nFlashSize);
    m_imageUnits = ProtectionUnitsOfSectors(*m_pLayout, layout, layout.Covering(m_nBase, m_nSize));
    std::vector<uint32_t> covered;
    const std::vector<uint32_t> protectedUnits = m_options->ProtectedUnits();
    std::set_intersection(m_imageUnits.begin(), m_imageUnits.end(), protectedUnits.begin(), protectedUnits.end(),
                          std::back_inserter(covered));
    return covered;
}

bool CWriteProtection::ProtectImage()
{
    if (!m_request.bProtectWrite || !m_options)
        return true;
    m_view.ShowStatus("쓰기 보호 중...");
    std::vector<uint8_t> codes;
    for (uint32_t nUnit : m_imageUnits)
        codes.push_back(static_cast<uint8_t>(nUnit));
    if (codes.empty() || codes.size() > 256 || !m_protocol.WriteProtect(codes).Ok())
        return m_fail("쓰기 보호 오류!", {});
    if (!m_resync() || !Read())
        return false;
    if (m_options->ProtectedUnits() != m_imageUnits)
        return m_fail("쓰기 보호 확인 오류!", m_options->Describe());
    return true;
}

bool CWriteProtection::Read()
{
    std::vector<uint8_t> bytes(m_pLayout->HeldSize());
    const CCommandResult result = m_protocol.ReadMemory(m_pLayout->nAddress, bytes.data(), m_pLayout->nSize);
    // Bank 2's area, where it lies apart: a chip that refuses it still
    // shows bank 1's (the bootloader's option area may not reach it).
    if (result.Ok() && m_pLayout->nBank2Size &&
        !m_protocol.ReadMemory(m_pLayout->nBank2Address, bytes.data() + m_pLayout->nSize, m_pLayout->nBank2Size).Ok())
        bytes.resize(m_pLayout->nSize);
    if (!result.Ok()) {
        // Under readout protection the area is not readable; nothing to change then.
        if (ChangesOptionBytes(m_request))
            return m_fail("옵션 바이트를 읽을 수 없습니다!", {});
        return true;
    }
    m_options.emplace(*m_pLayout, std::move(bytes));
    Show();
    return true;
}

bool CWriteProtection::ReadBack(const std::vector<uint8_t>& expected)
{
    if (!m_resync() || !Read())
        return false;
    if (m_options->Bytes() != expected)
        return m_fail("옵션 바이트 확인 오류!", m_options->Describe());
    return true;
}

// Written whole over what was read: the bootloader erases the area first.
bool CWriteProtection::SelectBootFromPin()
{
    if (!m_options->HasBootSelection() || m_options->BootFromPin())
        return true;
    if (!EditAllowed(true))
        return false;
    COptionBytes after = *m_options;
    after.SetBootFromPin();
    const std::string strRefusal = RefuseOptionWrite(*m_options, after);
    if (!strRefusal.empty())
        return m_fail(strRefusal, {});
    m_view.ShowStatus("부트 설정 중...");
    const std::vector<uint8_t>& bytes = after.Bytes();
    if (!m_protocol.WriteMemory(m_pLayout->nAddress, bytes.data(), m_pLayout->nSize).Ok())
        return m_fail("부트 설정 오류!", {});
    return ReadBack(bytes);
}

bool CWriteProtection::RemoveWriteProtection()
{
    if (!EditAllowed(false))
        return false;
    m_view.ShowStatus("쓰기 보호 해제 중...");
    if (!m_protocol.WriteUnprotect().Ok())
        return m_fail("쓰기 보호 해제 오류!", {});
    if (!m_resync() || !Read())
        return false;
    if (!m_options->ProtectedUnits().empty())
        return m_fail("쓰기 보호 해제 오류!", m_options->Describe());
    return true;
}

// Some lines' option bytes are shown and not changed (chip/OptionLayout).
bool CWriteProtection::EditAllowed(bool bAreaWrite)
{
    const std::string strRefusal = RefuseOptionEdit(*m_pLayout, bAreaWrite);
    return strRefusal.empty() || m_fail(strRefusal, m_outcome.chip.Name());
}

void CWriteProtection::Show()
{
    CProtectionState& state = m_outcome.protection;
    state.bRead = true;
    state.nRdpLevel = m_options->RdpLevel();
    state.units = m_options->ProtectedUnits();
    m_view.ShowStatus("옵션 바이트: " + m_options->Describe());
}
