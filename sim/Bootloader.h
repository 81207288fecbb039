// The system-memory bootloader of the simulated chip: the USART protocol
// state machine and the memories behind it. It knows nothing of time or of
// ports: each byte from the host goes in, and what the chip does in answer
// comes out as steps (bytes to send, time to be busy) for the caller to play.
#pragma once

#include "sim/ChipFamily.h"
#include "sim/ChipOptions.h"
#include "sim/FaultPlan.h"
#include "sim/FlashMemory.h"

#include <array>
#include <cstdint>
#include <span>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CGoTarget;

using CUniqueId = std::array<uint8_t, 12>;

struct CChipConfig
{
    const CChipFamily* pFamily = FindChipFamily("f1");
    uint32_t nFlashSize = 0;                // 0: the family's default
    uint32_t nPageSize = 0;                 // 0: the family's own layout
    std::optional<uint32_t> nMassEraseMicros;   // none: the family's datasheet time
    std::optional<uint32_t> nPageEraseMicros;   // per page or sector; none: the family's
    uint32_t nResetMicros = 30000;
    uint32_t nOptionBytesMicros = 20000;    // rewriting the option bytes (readout or write protection)
    uint32_t nCrcNanosPerWord = 250;        // Get Checksum: reading a word and feeding the CRC unit
    CUniqueId uid{0x30, 0x00, 0x3A, 0x00, 0x12, 0x51, 0x34, 0x35, 0x39, 0x31, 0x37, 0x33};
    bool bProtected = false;
    bool bCrcFixed = false;
    std::vector<uint32_t> writeProtected;   // Write Protect's codes protected from the start                 // the CRC unit ignores the host's polynomial and initial value

    uint32_t FlashSize() const { return nFlashSize ? nFlashSize : pFamily->nDefaultFlash; }
};

struct CChipStep
{
    enum EKind { Send, Busy } eKind;
    std::vector<uint8_t> bytes;     // Send
    int64_t nNanos = 0;             // Busy
    bool bForced = false;           // Busy that lasts even without the timing model (a fault)
    const char* pszWhat = "";       // Busy: "erase", "program", "reset", ...
    int64_t nAtNanos = -1;          // Send: not before then (a program run by Go, on its own time)
};

struct CChipReply
{
    std::vector<CChipStep> steps;
    bool bFrameEnd = false;         // the byte ended a frame (or was thrown away)
    std::string strNote;            // what that frame was, for the trace
    bool bListening = false;        // the chip hears the line while it works and sends (a program run by Go)
};

// One Erase or Extended Erase the chip carried out.
struct CEraseCall
{
    std::string strWhat;            // "pages", "mass", "bank1", "bank2"
    std::vector<uint32_t> pages;    // the pages or sectors erased
};

struct CChipStats
{
    std::map<std::string, uint64_t> frames;     // command name (or "sync") -> frames received
    uint64_t nNacks = 0;
    uint64_t nResets = 0;
    uint64_t nOverwrites = 0;       // bytes programmed over flash that was not erased
    uint64_t nIgnored = 0;          // bytes thrown away: before sync, after Go, dead chip
    uint64_t nReadBlocks = 0;
    uint64_t nOptionWrites = 0;     // Write Memory to the option bytes
    uint64_t nBlocksWritten = 0;    // Write Memory blocks taken into flash
    uint64_t nStartedApplication = 0;   // resets released with BOOT0 low
    uint64_t nEnteredBootloader = 0;    // resets released with BOOT0 high
    std::vector<CEraseCall> eraseCalls;
    int64_t nChipNanos = 0;         // time spent busy: erasing, programming, resetting
    std::optional<uint32_t> goAddress;
};

class CBootloader
{
public:
    explicit CBootloader(const CChipConfig& config, CFaultPlan faults = {});

    CChipReply Receive(uint8_t nByte) { return Receive(nByte, -1); }
    // With the time the byte arrived (for a program started by Go, which keeps its own time).
    CChipReply Receive(uint8_t nByte, int64_t nArrivalNanos);
    // Whether a program started by Go has the line: it takes bytes together (ReceiveMany).
    bool GoTargetRunning() const;
    CChipReply ReceiveMany(std::span<const uint8_t> bytes, std::span<const int64_t> arrivals);
    // When that program goes on without a byte, and going on (CGoTarget::WakeAt, Resume).
    std::optional<int64_t> GoTargetWakeAt() const;
    CChipReply ResumeGoTarget(int64_t nNowNanos);
    // A reset from outside (the reset pin): back into the bootloader, not synchronised.
    void ExternalReset();
    // The reset pin held low: the chip does nothing until it is released.
    void HoldInReset();
    // The reset pin released: BOOT0 high starts the bootloader, low the application.
    void ReleaseReset(bool bBoot0);
    // Powered up earlier and running its program: deaf to the bootloader protocol.
    void RunApplication() { m_eState = EState::Left; }
    // What Go into RAM starts (the simulated core); none: Go only leaves the bootloader.
    void SetGoTarget(CGoTarget* pTarget) { m_pGoTarget = pTarget; }
    // The flash cells, for a program started by Go to program.
    CFlashMemory& FlashCells() { return m_flash; }

    const CFlashMemory& Flash() const { return m_flash; }
    const std::vector<uint8_t>& Ram() const { return m_ram; }
    const CChipStats& Stats() const { return m_stats; }
    const CChipConfig& Config() const { return m_config; }
    bool IsProtected() const { return m_bProtected; }
    bool IsSynchronised() const { return m_eState != EState::Unsynced && m_eState != EState::Left && m_eState != EState::Held; }
    bool HasLeftBootloader() const { return m_eState == EState::Left; }
    bool IsHeldInReset() const { return m_eState == EState::Held; }
    // Write Protect's codes now protected: F1 WRP bits, F4 sectors, G0 pages.
    std::vector<uint32_t> WriteProtectedUnits() const { return m_options.ProtectedUnits(); }
    const CChipOptions& Options() const { return m_options; }
    CChipOptions& Options() { return m_options; }

private:
    enum class EState { Unsynced, Command, Complement, Collect, Left, Held };
    enum class EFrame { Address, ReadLength, WriteData, EraseCode, ExtendedEraseCode, ProtectData, ChecksumWord };

    CChipReply Sync();
    CChipReply StartCommand();
    void CollectByte(uint8_t nByte);
    CChipReply FinishFrame();
    CChipReply FinishAddress();
    CChipReply FinishReadLength();
    CChipReply FinishWriteData();
    CChipReply FinishErase();
    CChipReply FinishExtendedErase();
    CChipReply FinishProtectData();
    CChipReply FinishChecksumWord();
    CChipReply SendChecksum(CChipReply reply);
    void ErasePages(const std::vector<uint32_t>& pages, const char* pszWhat, CChipReply& reply);
    CChipReply ReadoutProtect();
    CChipReply ReadoutUnprotect();
    CChipReply WriteUnprotect();

    void Collect(EFrame eFrame, size_t nNeed);
    CChipReply Refuse(const std::string& strWhy);
    EAckFault NextFault(const std::string& strPart) const;
    static bool Goes(EAckFault eFault) { return eFault == EAckFault::None || eFault == EAckFault::Stray; }
    void Answer(EAckFault eFault, CChipReply& reply);
    void Send(CChipReply& reply, std::vector<uint8_t> bytes);
    void Busy(CChipReply& reply, int64_t nNanos, const char* pszWhat, bool bForced = false);
    void Reset(CChipReply& reply);
    void EraseAll(CChipReply& reply);

    // Whether [nAddress, nAddress + nLen) lies in flash, in the RAM the
    // bootloader leaves free, or in the read-only signature (flash size, unique ID).
    bool IsFlash(uint32_t nAddress, uint32_t nLen) const;
    bool IsFreeRam(uint32_t nAddress, uint32_t nLen) const;
    bool IsSignature(uint32_t nAddress, uint32_t nLen) const;
    bool IsMemory(uint32_t nAddress, uint32_t nLen) const { return IsFlash(nAddress, nLen) || IsFreeRam(nAddress, nLen); }
    bool IsReadable(uint32_t nAddress, uint32_t nLen) const
    {
        return IsMemory(nAddress, nLen) || IsSignature(nAddress, nLen) || m_options.Contains(nAddress, nLen);
    }
    bool IsWritable(uint32_t nAddress, uint32_t nLen) const { return IsMemory(nAddress, nLen) || m_options.Writable(nAddress, nLen); }
    bool FlashEmpty() const;
    // Where a reset now starts: the bootloader, or (G0 boot selection) the program.
    EState StateAfterReset() const;
    void ProgramFlash(uint32_t nOffset, const uint8_t* pData, uint32_t nLen, CChipReply& reply);
    void WriteOptions(uint32_t nAddress, const uint8_t* pData, uint32_t nLen, CChipReply& reply);
    std::vector<uint8_t> ReadMemory(uint32_t nAddress, uint32_t nLen) const;
    void WriteMemory(uint32_t nAddress, const uint8_t* pData, uint32_t nLen, CChipReply& reply);
    bool ChecksumOk() const;
    uint32_t FrameWord() const;
    std::string CommandText() const;

    CChipConfig m_config;
    CFaultPlan m_faults;
    CFlashMemory m_flash;
    std::vector<uint8_t> m_ram;
    std::vector<uint8_t> m_signature;   // from m_nSignatureStart: flash size and unique ID, the rest 0xFF
    uint32_t m_nSignatureStart;
    CChipOptions m_options;
    bool m_bBoot0 = true;
    bool m_bResetAfterAnswer = false;   // an option-byte write: the chip resets once it has answered           // the BOOT0 pin at the last release of reset
    CChipStats m_stats;
    bool m_bProtected;

    EState m_eState = EState::Unsynced;
    uint8_t m_nCommand = 0;
    uint32_t m_nUse = 0;            // this use of the command counted from 1
    std::map<std::string, uint32_t> m_uses;
    EFrame m_eFrame = EFrame::Address;
    std::vector<uint8_t> m_frame;
    size_t m_nNeed = 0;
    uint32_t m_nAddress = 0;
    std::vector<uint32_t> m_checksumWords;
    CGoTarget* m_pGoTarget = nullptr;
    int64_t m_nArrivalNanos = -1;  // Get Checksum: address, size, polynomial, initial value
};
