#include "sim/Bootloader.h"

#include "sim/BootloaderCommands.h"
#include "sim/GoTarget.h"
#include "base/HexText.h"
#include "base/StmCrc.h"

#include <algorithm>

namespace
{
// Commands a chip under readout protection refuses.
bool NeedsUnprotectedChip(uint8_t nCommand)
{
    switch (nCommand) {
    case BL_READ: case BL_GO: case BL_WRITE: case BL_ERASE: case BL_EXTENDED_ERASE:
    case BL_WRITE_PROTECT: case BL_WRITE_UNPROTECT: case BL_READOUT_PROTECT: case BL_GET_CHECKSUM:
        return true;
    default:
        return false;
    }
}

bool IsListed(const std::vector<uint8_t>& codes, uint8_t nCode)
{
    for (uint8_t n : codes)
        if (n == nCode)
            return true;
    return false;
}

// The flash size (16 bits, KiB) and the unique ID at their addresses; what lies between reads 0xFF.
std::vector<uint8_t> Signature(const CChipFamily& family, uint32_t nFlashSize, const CUniqueId& uid, uint32_t nStart)
{
    uint32_t nEnd = std::max(family.nFlashSizeAddress + 2, family.nUidAddress + 12);
    std::vector<uint8_t> bytes(nEnd - nStart, 0xFF);
    uint32_t nKiB = nFlashSize / 1024;
    bytes[family.nFlashSizeAddress - nStart] = static_cast<uint8_t>(nKiB);
    bytes[family.nFlashSizeAddress - nStart + 1] = static_cast<uint8_t>(nKiB >> 8);
    std::copy(uid.begin(), uid.end(), bytes.begin() + (family.nUidAddress - nStart));
    return bytes;
}
}

CBootloader::CBootloader(const CChipConfig& config, CFaultPlan faults)
    : m_config(config), m_faults(std::move(faults)),
      m_flash(config.pFamily->PageLayout(config.FlashSize(), config.nPageSize),
              config.pFamily->bEcc ? config.pFamily->nProgramUnit : 0),
      m_ram(config.pFamily->nRamSize, 0),
      m_nSignatureStart(std::min(config.pFamily->nFlashSizeAddress, config.pFamily->nUidAddress)),
      m_options(*config.pFamily, m_flash.PageCount(), config.bProtected),
      m_bProtected(config.bProtected)
{
    m_signature = Signature(*config.pFamily, m_flash.Size(), config.uid, m_nSignatureStart);
    if (!config.writeProtected.empty())
        m_options.Protect(config.writeProtected);
    for (const auto& [nOffset, nValue] : m_faults.StuckBytes())
        m_flash.Stick(nOffset, nValue);
    for (const auto& [nOffset, nValue] : m_faults.OldBytes())
        if (nOffset < m_flash.Size())
            m_flash.Program(nOffset, &nValue, 1);
}

bool CBootloader::GoTargetRunning() const
{
    return m_eState == EState::Left && m_pGoTarget && m_pGoTarget->IsRunning() && !m_faults.Dead();
}

CChipReply CBootloader::ReceiveMany(std::span<const uint8_t> bytes, std::span<const int64_t> arrivals)
{
    return m_pGoTarget->ReceiveMany(bytes, arrivals);
}

std::optional<int64_t> CBootloader::GoTargetWakeAt() const
{
    return GoTargetRunning() ? m_pGoTarget->WakeAt() : std::nullopt;
}

CChipReply CBootloader::ResumeGoTarget(int64_t nNowNanos)
{
    return GoTargetRunning() ? m_pGoTarget->Resume(nNowNanos) : CChipReply{};
}

// A program that never waits on the host's time has nothing to go on with.
CChipReply CGoTarget::Resume(int64_t)
{
    return {};
}

CChipReply CBootloader::Receive(uint8_t nByte, int64_t nArrivalNanos)
{
    m_nArrivalNanos = nArrivalNanos;
    if (GoTargetRunning())
        return m_pGoTarget->Receive(nByte, nArrivalNanos);
    if (m_faults.Dead() || m_eState == EState::Left || m_eState == EState::Held) {
        ++m_stats.nIgnored;
        const char* pszWhy = m_faults.Dead()                ? "ignored: the chip is dead"
                             : m_eState == EState::Held    ? "ignored: the chip is held in reset"
                                                            : "ignored: the chip left the bootloader";
        return {{}, true, pszWhy};
    }
    switch (m_eState) {
    case EState::Unsynced:
        if (nByte == BL_SYNC)
            return Sync();
        ++m_stats.nIgnored;
        return {{}, true, "ignored: not synchronised"};
    case EState::Command:
        m_nCommand = nByte;
        m_eState = EState::Complement;
        return {};
    case EState::Complement:
        if (nByte != (m_nCommand ^ 0xFF)) {
            m_eState = EState::Command;
            return Refuse("byte without its complement");
        }
        return StartCommand();
    case EState::Collect:
        CollectByte(nByte);
        return m_frame.size() < m_nNeed ? CChipReply{} : FinishFrame();
    case EState::Left: case EState::Held:
        break;
    }
    return {};
}

void CBootloader::ExternalReset()
{
    if (m_pGoTarget)
        m_pGoTarget->Stop();
    m_bBoot0 = true;
    m_eState = StateAfterReset();
    ++m_stats.nResets;
}

void CBootloader::HoldInReset()
{
    if (m_pGoTarget)
        m_pGoTarget->Stop();
    m_eState = EState::Held;
}

void CBootloader::ReleaseReset(bool bBoot0)
{
    if (m_pGoTarget)
        m_pGoTarget->Stop();
    ++m_stats.nResets;
    m_bBoot0 = bBoot0;
    m_eState = StateAfterReset();
    ++(m_eState == EState::Unsynced ? m_stats.nEnteredBootloader : m_stats.nStartedApplication);
}

CChipReply CBootloader::Sync()
{
    ++m_stats.frames["sync"];
    uint32_t nUse = ++m_uses["sync"];
    EAckFault eFault = m_faults.AckFault("sync", nUse);
    CChipReply reply{{}, true, "sync"};
    Answer(eFault, reply);
    if (Goes(eFault))
        m_eState = EState::Command;
    return reply;
}

CChipReply CBootloader::StartCommand()
{
    std::string strName = CommandName(m_nCommand);
    ++m_stats.frames[strName];
    m_nUse = ++m_uses[strName];
    m_eState = EState::Command;
    if (!IsListed(m_config.pFamily->Commands(), m_nCommand))
        return Refuse(strName + ": not a command of this chip");
    if (m_bProtected && NeedsUnprotectedChip(m_nCommand))
        return Refuse(strName + ": readout protection is set");
    EAckFault eFault = m_faults.AckFault(strName, m_nUse);
    CChipReply reply{{}, true, strName};
    Answer(eFault, reply);
    if (!Goes(eFault))
        return reply;
    const CChipFamily& family = *m_config.pFamily;
    switch (m_nCommand) {
    case BL_GET: {
        std::vector<uint8_t> codes = family.Commands();
        std::vector<uint8_t> bytes{static_cast<uint8_t>(codes.size()), family.nVersion};
        bytes.insert(bytes.end(), codes.begin(), codes.end());
        bytes.push_back(BL_ACK);
        Send(reply, bytes);
        break;
    }
    case BL_GET_VERSION:
        Send(reply, {family.nVersion, 0x00, 0x00, BL_ACK});
        break;
    case BL_GET_ID:
        Send(reply, {0x01, static_cast<uint8_t>(family.wProductId >> 8), static_cast<uint8_t>(family.wProductId), BL_ACK});
        break;
    case BL_READ: case BL_WRITE: case BL_GO:
        Collect(EFrame::Address, 5);
        break;
    case BL_GET_CHECKSUM:
        m_checksumWords.clear();
        Collect(EFrame::ChecksumWord, 5);
        break;
    case BL_ERASE:
        Collect(EFrame::EraseCode, 1);
        break;
    case BL_EXTENDED_ERASE:
        Collect(EFrame::ExtendedEraseCode, 2);
        break;
    case BL_WRITE_PROTECT:
        Collect(EFrame::ProtectData, 1);
        break;
    case BL_WRITE_UNPROTECT:
        return WriteUnprotect();
    case BL_READOUT_PROTECT:
        return ReadoutProtect();
    case BL_READOUT_UNPROTECT:
        return ReadoutUnprotect();
    }
    return reply;
}

// Frames whose length shows in their first bytes grow their need as they come.
void CBootloader::CollectByte(uint8_t nByte)
{
    m_frame.push_back(nByte);
    size_t nSize = m_frame.size();
    uint8_t n0 = m_frame[0];
    switch (m_eFrame) {
    case EFrame::WriteData:
    case EFrame::ProtectData:
        if (nSize == 1)
            m_nNeed = n0 + 3u;              // N, N + 1 bytes, checksum
        break;
    case EFrame::EraseCode:
        if (nSize == 1)
            m_nNeed = n0 == 0xFF ? 2u : n0 + 3u;
        break;
    case EFrame::ExtendedEraseCode:
        if (nSize == 2) {
            uint32_t nPages = (n0 << 8 | m_frame[1]) + 1u;
            m_nNeed = nPages > 0xFFF0 ? 3u : 2u + 2u * nPages + 1u;
        }
        break;
    case EFrame::Address:
    case EFrame::ReadLength:
    case EFrame::ChecksumWord:
        break;
    }
}

CChipReply CBootloader::FinishFrame()
{
    m_eState = EState::Command;
    switch (m_eFrame) {
    case EFrame::Address:
        return FinishAddress();
    case EFrame::ReadLength:
        return FinishReadLength();
    case EFrame::WriteData:
        return FinishWriteData();
    case EFrame::EraseCode:
        return FinishErase();
    case EFrame::ExtendedEraseCode:
        return FinishExtendedErase();
    case EFrame::ProtectData:
        return FinishProtectData();
    case EFrame::ChecksumWord:
        return FinishChecksumWord();
    }
    return {};
}

CChipReply CBootloader::FinishAddress()
{
    std::string strStage = CommandText() + ".addr";
    if (!ChecksumOk())
        return Refuse(strStage + ": bad checksum");
    uint32_t nAddress = FrameWord();
    bool bThere = m_nCommand == BL_READ ? IsReadable(nAddress, 1)
                  : m_nCommand == BL_WRITE ? IsWritable(nAddress, 1) : IsMemory(nAddress, 1);
    if (!bThere)
        return Refuse(strStage + " " + HexWord(nAddress) + ": no memory there");
    // v3.x bootloaders program flash in whole words from a word boundary.
    if (m_nCommand == BL_WRITE && m_config.pFamily->IsV3() && IsFlash(nAddress, 1) && nAddress % 4)
        return Refuse(strStage + " " + HexWord(nAddress) + ": not a multiple of 4");
    EAckFault eFault = NextFault("addr");
    CChipReply reply{{}, true, strStage + " " + HexWord(nAddress)};
    Answer(eFault, reply);
    if (!Goes(eFault))
        return reply;
    m_nAddress = nAddress;
    if (m_nCommand == BL_READ)
        Collect(EFrame::ReadLength, 2);
    else if (m_nCommand == BL_WRITE)
        Collect(EFrame::WriteData, 1);
    else {
        m_stats.goAddress = nAddress;
        m_eState = EState::Left;
        reply.strNote += ": left the bootloader";
        if (m_pGoTarget && IsFreeRam(nAddress, 8))
            m_pGoTarget->Start(*this, nAddress, reply, m_nArrivalNanos);
    }
    return reply;
}

CChipReply CBootloader::FinishReadLength()
{
    if (m_frame[1] != (m_frame[0] ^ 0xFF))
        return Refuse("read.len: bad complement");
    uint32_t nLen = m_frame[0] + 1u;
    if (!IsReadable(m_nAddress, nLen))
        return Refuse("read.len: " + std::to_string(nLen) + " bytes at " + HexWord(m_nAddress) + " leave the memory");
    EAckFault eFault = NextFault("len");
    CChipReply reply{{}, true, "read.len " + std::to_string(nLen) + " bytes"};
    Answer(eFault, reply);
    if (!Goes(eFault))
        return reply;
    std::vector<uint8_t> data = ReadMemory(m_nAddress, nLen);
    CReadFault fault = m_faults.ReadFault(static_cast<uint32_t>(++m_stats.nReadBlocks));
    if (fault.bFlip) {
        data[nLen / 2] ^= 0x01;
        reply.strNote += " (fault: a bit flipped)";
    }
    if (fault.bShort) {
        data.resize(fault.nShortLength ? std::min(*fault.nShortLength, nLen) : nLen - 1);
        reply.strNote += " (fault: only " + std::to_string(data.size()) + " sent)";
    }
    Send(reply, data);
    return reply;
}

CChipReply CBootloader::FinishWriteData()
{
    uint32_t nLen = m_frame[0] + 1u;
    if (!ChecksumOk())
        return Refuse("write.data: bad checksum");
    if (!IsWritable(m_nAddress, nLen))
        return Refuse("write.data: " + std::to_string(nLen) + " bytes at " + HexWord(m_nAddress) + " leave the memory");
    bool bFlash = IsFlash(m_nAddress, nLen);
    if (bFlash && m_config.pFamily->IsV3() && nLen % 4)
        return Refuse("write.data: " + std::to_string(nLen) + " bytes, not a multiple of 4");
    if (bFlash && !m_flash.CanProgram(m_nAddress - SIM_FLASH_BASE, nLen))
        return Refuse("write.data: " + std::to_string(nLen) + " bytes at " + HexWord(m_nAddress) +
                      " reach a flash word already programmed");
    EAckFault eFault = NextFault("data");
    CChipReply reply{{}, true, "write.data " + std::to_string(nLen) + " bytes at " + HexWord(m_nAddress)};
    if (Goes(eFault))
        WriteMemory(m_nAddress, m_frame.data() + 1, nLen, reply);
    Answer(eFault, reply);
    if (m_bResetAfterAnswer) {
        m_bResetAfterAnswer = false;
        reply.strNote += ": option bytes rewritten";
        Reset(reply);
    }
    return reply;
}

CChipReply CBootloader::FinishErase()
{
    bool bGlobal = m_frame[0] == 0xFF;
    if (bGlobal ? m_frame[1] != 0x00 : !ChecksumOk())
        return Refuse(bGlobal ? "erase.code: FF without 00" : "erase.code: bad checksum");
    for (size_t i = 1; !bGlobal && i + 1 < m_frame.size(); ++i)
        if (m_frame[i] >= m_flash.PageCount())
            return Refuse("erase.code: no page " + std::to_string(m_frame[i]));
    EAckFault eFault = NextFault("code");
    CChipReply reply{{}, true, bGlobal ? "erase.code global" : "erase.code " + std::to_string(m_frame[0] + 1) + " pages"};
    if (Goes(eFault) && bGlobal) {
        EraseAll(reply);
        m_stats.eraseCalls.push_back({"mass", {}});
    }
    if (Goes(eFault) && !bGlobal)
        ErasePages(std::vector<uint32_t>(m_frame.begin() + 1, m_frame.end() - 1), "pages", reply);
    Answer(eFault, reply);
    return reply;
}

CChipReply CBootloader::FinishExtendedErase()
{
    uint32_t nCode = m_frame[0] << 8 | m_frame[1];
    if (!ChecksumOk())
        return Refuse("extended_erase.code: bad checksum");
    bool bBank = nCode == 0xFFFE || nCode == 0xFFFD;
    if (nCode >= 0xFFF0 && nCode != 0xFFFF && !(bBank && m_config.pFamily->bDualBank))
        return Refuse("extended_erase.code: no such special erase on this chip");
    // FFFE: bank 1, the lower half; FFFD: bank 2.
    std::vector<uint32_t> pages;
    uint32_t nHalf = m_flash.PageCount() / 2;
    for (uint32_t n = 0; bBank && n < nHalf; ++n)
        pages.push_back(nCode == 0xFFFE ? n : nHalf + n);
    const uint32_t nBank2Code = m_config.pFamily->wBank2FirstCode;
    for (size_t i = 2; nCode < 0xFFF0 && i + 1 < m_frame.size(); i += 2) {
        const uint32_t nPageCode = m_frame[i] << 8 | m_frame[i + 1];
        // Where bank 2 has codes of its own, those between the banks name no page.
        pages.push_back(!nBank2Code ? nPageCode
                        : nPageCode >= nBank2Code ? nHalf + (nPageCode - nBank2Code)
                        : nPageCode < nHalf       ? nPageCode
                                                  : m_flash.PageCount());
    }
    for (uint32_t nPage : pages)
        if (nPage >= m_flash.PageCount())
            return Refuse("extended_erase.code: no page " + std::to_string(nPage));
    // AN2606, G0B1 bootloader V9.2 and G0B0 V13.0: "erase only by one sector when targeting Bank2".
    const bool bBank2 = std::any_of(pages.begin(), pages.end(), [&](uint32_t nPage) { return nPage >= nHalf; });
    if (m_config.pFamily->bBank2PagesAlone && nCode < 0xFFF0 && pages.size() > 1 && bBank2)
        return Refuse("extended_erase.code: more than one page with one in bank 2");
    const char* pszWhat = nCode == 0xFFFF ? "mass" : nCode == 0xFFFE ? "bank1" : nCode == 0xFFFD ? "bank2" : "pages";
    EAckFault eFault = NextFault("code");
    CChipReply reply{{}, true, "extended_erase.code " + (nCode < 0xFFF0 ? std::to_string(pages.size()) + " pages" : pszWhat)};
    if (Goes(eFault) && nCode == 0xFFFF) {
        EraseAll(reply);
        m_stats.eraseCalls.push_back({"mass", {}});
    }
    if (Goes(eFault) && !pages.empty())
        ErasePages(pages, pszWhat, reply);
    Answer(eFault, reply);
    return reply;
}

CChipReply CBootloader::FinishProtectData()
{
    if (!ChecksumOk())
        return Refuse("write_protect.data: bad checksum");
    for (size_t i = 1; i + 1 < m_frame.size(); ++i)
        if (m_frame[i] >= m_options.UnitCount())
            return Refuse("write_protect.data: no sector " + std::to_string(m_frame[i]));
    const std::vector<uint32_t> units(m_frame.begin() + 1, m_frame.end() - 1);
    CChipOptions after = m_options;
    if (!after.Protect(units))
        return Refuse("write_protect.data: more runs of sectors than the chip's areas");
    EAckFault eFault = NextFault("data");
    CChipReply reply{{}, true, "write_protect.data " + std::to_string(m_frame[0] + 1) + " sectors"};
    if (Goes(eFault)) {
        m_options = after;
        Busy(reply, int64_t{m_config.nOptionBytesMicros} * 1000, "option bytes");
    }
    Answer(eFault, reply);
    if (Goes(eFault))
        Reset(reply);
    return reply;
}

// Four frames of a word and its XOR: start address, size in words,
// polynomial, initial value; each ACKed. Then ACK, the CRC and its XOR.
CChipReply CBootloader::FinishChecksumWord()
{
    static const char* const s_parts[] = {"addr", "size", "poly", "init"};
    std::string strStage = std::string("get_checksum.") + s_parts[m_checksumWords.size()];
    if (!ChecksumOk())
        return Refuse(strStage + ": bad checksum");
    uint32_t nWord = FrameWord();
    bool bAddress = m_checksumWords.empty();
    if (bAddress && (nWord % 4 || !IsMemory(nWord, 4)))
        return Refuse(strStage + " " + HexWord(nWord) + ": no word of memory there");
    if (m_checksumWords.size() == 1 && (!nWord || nWord > 0x40000000 || !IsMemory(m_checksumWords[0], nWord * 4)))
        return Refuse(strStage + " " + std::to_string(nWord) + " words: leave the memory");
    EAckFault eFault = NextFault(s_parts[m_checksumWords.size()]);
    CChipReply reply{{}, true, strStage + " " + HexWord(nWord)};
    Answer(eFault, reply);
    if (!Goes(eFault))
        return reply;
    m_checksumWords.push_back(nWord);
    if (m_checksumWords.size() < 4) {
        Collect(EFrame::ChecksumWord, 5);
        return reply;
    }
    return SendChecksum(std::move(reply));
}

// A unit that cannot take another polynomial or initial value ignores them.
CChipReply CBootloader::SendChecksum(CChipReply reply)
{
    bool bOwn = m_config.pFamily->bCrcProgrammable && !m_config.bCrcFixed;
    uint32_t nAddress = m_checksumWords[0], nWords = m_checksumWords[1];
    std::vector<uint8_t> bytes = ReadMemory(nAddress, nWords * 4);
    uint32_t nCrc = StmCrc32(bytes.data(), nWords, bOwn ? m_checksumWords[2] : STM_CRC_POLY,
                             bOwn ? m_checksumWords[3] : STM_CRC_INIT);
    Busy(reply, int64_t{nWords} * m_config.nCrcNanosPerWord, "checksum");
    std::vector<uint8_t> answer{BL_ACK};
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        answer.push_back(static_cast<uint8_t>(nCrc >> nShift));
    answer.push_back(answer[1] ^ answer[2] ^ answer[3] ^ answer[4]);
    Send(reply, answer);
    reply.strNote += ": CRC " + HexWord(nCrc);
    return reply;
}

// ACK, the option bytes rewritten, ACK, then the chip resets.
CChipReply CBootloader::ReadoutProtect()
{
    CChipReply reply{{}, true, "readout_protect"};
    Send(reply, {BL_ACK});
    EAckFault eFault = NextFault("done");
    if (Goes(eFault)) {
        Busy(reply, int64_t{m_config.nOptionBytesMicros} * 1000, "option bytes");
        m_bProtected = true;
        m_options.SetReadProtected(true);
    }
    Answer(eFault, reply);
    if (Goes(eFault))
        Reset(reply);
    return reply;
}

// ACK, the whole flash erased, ACK, then the chip resets unprotected.
CChipReply CBootloader::ReadoutUnprotect()
{
    CChipReply reply{{}, true, "readout_unprotect"};
    Send(reply, {BL_ACK});
    EAckFault eFault = NextFault("done");
    if (Goes(eFault)) {
        EraseAll(reply);
        m_bProtected = false;
        m_options.SetReadProtected(false);
    }
    Answer(eFault, reply);
    if (Goes(eFault))
        Reset(reply);
    return reply;
}

CChipReply CBootloader::WriteUnprotect()
{
    CChipReply reply{{}, true, "write_unprotect"};
    Send(reply, {BL_ACK});
    EAckFault eFault = NextFault("done");
    if (Goes(eFault)) {
        m_options.Unprotect();
        Busy(reply, int64_t{m_config.nOptionBytesMicros} * 1000, "option bytes");
    }
    Answer(eFault, reply);
    if (Goes(eFault))
        Reset(reply);
    return reply;
}

void CBootloader::Collect(EFrame eFrame, size_t nNeed)
{
    m_eState = EState::Collect;
    m_eFrame = eFrame;
    m_frame.clear();
    m_nNeed = nNeed;
}

CChipReply CBootloader::Refuse(const std::string& strWhy)
{
    m_eState = EState::Command;
    CChipReply reply{{}, true, "NACK: " + strWhy};
    ++m_stats.nNacks;
    Send(reply, {BL_NACK});
    return reply;
}

EAckFault CBootloader::NextFault(const std::string& strPart) const
{
    return m_faults.AckFault(CommandText() + "." + strPart, m_nUse);
}

void CBootloader::Answer(EAckFault eFault, CChipReply& reply)
{
    switch (eFault) {
    case EAckFault::None:
        Send(reply, {BL_ACK});
        break;
    case EAckFault::Nack:
        reply.strNote += " (fault: NACK)";
        ++m_stats.nNacks;
        Send(reply, {BL_NACK});
        break;
    case EAckFault::Silence:
        reply.strNote += " (fault: no answer)";
        break;
    case EAckFault::Stray:
        reply.strNote += " (fault: stray byte)";
        Send(reply, {0x00, BL_ACK});
        break;
    }
}

void CBootloader::Send(CChipReply& reply, std::vector<uint8_t> bytes)
{
    if (bytes.empty())
        return;
    if (!reply.steps.empty() && reply.steps.back().eKind == CChipStep::Send)
        reply.steps.back().bytes.insert(reply.steps.back().bytes.end(), bytes.begin(), bytes.end());
    else
        reply.steps.push_back({CChipStep::Send, std::move(bytes)});
}

void CBootloader::Busy(CChipReply& reply, int64_t nNanos, const char* pszWhat, bool bForced)
{
    m_stats.nChipNanos += nNanos;
    reply.steps.push_back({CChipStep::Busy, {}, nNanos, bForced, pszWhat});
}

void CBootloader::Reset(CChipReply& reply)
{
    ++m_stats.nResets;
    m_eState = StateAfterReset();
    Busy(reply, int64_t{m_config.nResetMicros} * 1000, "reset");
}

// Write-protected pages keep their bytes; the command is acknowledged all the same.
void CBootloader::EraseAll(CChipReply& reply)
{
    if (m_options.ProtectedUnits().empty())
        m_flash.EraseAll();
    for (uint32_t nPage = 0; !m_options.ProtectedUnits().empty() && nPage < m_flash.PageCount(); ++nPage)
        if (!m_options.IsPageProtected(nPage))
            m_flash.ErasePage(nPage);
    std::optional<uint32_t> nLate = m_faults.LateEraseMillis();
    uint32_t nMicros = m_config.nMassEraseMicros.value_or(m_config.pFamily->MassEraseMicros(m_flash.Size()));
    if (nLate)
        Busy(reply, int64_t{*nLate} * 1000000, "erase (fault: late)", true);
    else
        Busy(reply, int64_t{nMicros} * 1000, "mass erase");
}

// Each page or sector takes its own time; a bank erase takes a mass erase's time for its half.
void CBootloader::ErasePages(const std::vector<uint32_t>& pages, const char* pszWhat, CChipReply& reply)
{
    int64_t nMicros = 0;
    for (uint32_t nPage : pages) {
        if (!m_options.IsPageProtected(nPage))
            m_flash.ErasePage(nPage);
        nMicros += m_config.nPageEraseMicros.value_or(m_config.pFamily->PageEraseMicros(m_flash.PageSize(nPage)));
    }
    if (std::string(pszWhat) != "pages")
        nMicros = m_config.nMassEraseMicros.value_or(m_config.pFamily->MassEraseMicros(m_flash.Size() / 2));
    m_stats.eraseCalls.push_back({pszWhat, pages});
    Busy(reply, nMicros * 1000, std::string(pszWhat) == "pages" ? "page erase" : "bank erase");
}

bool CBootloader::IsFlash(uint32_t nAddress, uint32_t nLen) const
{
    return nAddress >= SIM_FLASH_BASE && uint64_t{nAddress} + nLen <= uint64_t{SIM_FLASH_BASE} + m_flash.Size();
}

bool CBootloader::IsSignature(uint32_t nAddress, uint32_t nLen) const
{
    return nAddress >= m_nSignatureStart && uint64_t{nAddress} + nLen <= uint64_t{m_nSignatureStart} + m_signature.size();
}

bool CBootloader::IsFreeRam(uint32_t nAddress, uint32_t nLen) const
{
    uint32_t nStart = SIM_RAM_BASE + m_config.pFamily->nRamReserved;
    return nAddress >= nStart && uint64_t{nAddress} + nLen <= uint64_t{SIM_RAM_BASE} + m_ram.size();
}

std::vector<uint8_t> CBootloader::ReadMemory(uint32_t nAddress, uint32_t nLen) const
{
    if (!IsFlash(nAddress, nLen) && !IsSignature(nAddress, nLen) && m_options.Contains(nAddress, nLen))
        return m_options.Read(nAddress, nLen);
    const uint8_t* pFirst = IsFlash(nAddress, nLen)       ? m_flash.Data() + (nAddress - SIM_FLASH_BASE)
                            : IsSignature(nAddress, nLen) ? m_signature.data() + (nAddress - m_nSignatureStart)
                                                          : m_ram.data() + (nAddress - SIM_RAM_BASE);
    return std::vector<uint8_t>(pFirst, pFirst + nLen);
}

// Flash is programmed in the family's units, each taking its time; RAM takes none.
void CBootloader::WriteMemory(uint32_t nAddress, const uint8_t* pData, uint32_t nLen, CChipReply& reply)
{
    if (m_options.Writable(nAddress, nLen)) {
        WriteOptions(nAddress, pData, nLen, reply);
        return;
    }
    if (!IsFlash(nAddress, nLen)) {
        std::copy(pData, pData + nLen, m_ram.begin() + (nAddress - SIM_RAM_BASE));
        return;
    }
    ++m_stats.nBlocksWritten;
    uint32_t nOffset = nAddress - SIM_FLASH_BASE;
    uint32_t nOverwrites = 0;
    for (uint32_t nDone = 0; nDone < nLen;) {
        // Page by page: a write-protected page takes nothing, silently.
        uint32_t nPage = 0;
        while (nPage + 1 < m_flash.PageCount() && m_flash.PageStart(nPage + 1) <= nOffset + nDone)
            ++nPage;
        const uint32_t nRun = std::min(nLen - nDone, m_flash.PageStart(nPage) + m_flash.PageSize(nPage) - (nOffset + nDone));
        if (!m_options.IsPageProtected(nPage))
            nOverwrites += m_flash.Program(nOffset + nDone, pData + nDone, nRun);
        nDone += nRun;
    }
    m_stats.nOverwrites += nOverwrites;
    if (nOverwrites)
        reply.strNote += " (" + std::to_string(nOverwrites) + " bytes over unerased flash)";
    uint32_t nUnit = m_config.pFamily->nProgramUnit;
    int64_t nUnits = (nOffset + nLen + nUnit - 1) / nUnit - nOffset / nUnit;
    Busy(reply, nUnits * m_config.pFamily->nProgramNanos, "program");
}

// The area is erased first and rewritten; the chip then resets, taking the
// new values (AN3155, Write Memory to the option bytes).
void CBootloader::WriteOptions(uint32_t nAddress, const uint8_t* pData, uint32_t nLen, CChipReply& reply)
{
    std::vector<uint8_t> bytes(m_options.Size(), 0xFF);
    std::copy(pData, pData + nLen, bytes.begin() + (nAddress - m_options.Address()));
    m_options.Replace(bytes);
    m_bProtected = m_options.ReadProtected();
    ++m_stats.nOptionWrites;
    Busy(reply, int64_t{m_config.nOptionBytesMicros} * 1000, "option bytes");
    m_bResetAfterAnswer = true;
}

bool CBootloader::FlashEmpty() const
{
    const std::vector<uint8_t>& bytes = m_flash.Bytes();
    return bytes.size() < 4 || (bytes[0] & bytes[1] & bytes[2] & bytes[3]) == 0xFF;
}

CBootloader::EState CBootloader::StateAfterReset() const
{
    return m_options.StartsBootloader(m_bBoot0, FlashEmpty()) ? EState::Unsynced : EState::Left;
}

// The last byte is the XOR of all before it (a single byte frame has none).
bool CBootloader::ChecksumOk() const
{
    uint8_t nXor = 0;
    for (size_t i = 0; i + 1 < m_frame.size(); ++i)
        nXor ^= m_frame[i];
    return nXor == m_frame.back();
}

uint32_t CBootloader::FrameWord() const
{
    return static_cast<uint32_t>(m_frame[0]) << 24 | m_frame[1] << 16 | m_frame[2] << 8 | m_frame[3];
}

std::string CBootloader::CommandText() const
{
    return CommandName(m_nCommand);
}
