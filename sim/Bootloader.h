// The system-memory bootloader of the simulated chip: the USART protocol
// state machine and the memories behind it. It knows nothing of time or of
// ports: each byte from the host goes in, and what the chip does in answer
// comes out as steps (bytes to send, time to be busy) for the caller to play.
#pragma once

#include "sim/ChipFamily.h"
#include "sim/FaultPlan.h"
#include "sim/FlashMemory.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CChipConfig
{
    const CChipFamily* pFamily = FindChipFamily("f1");
    uint32_t nFlashSize = 65536;
    uint32_t nPageSize = 0;                 // 0: the family's own layout
    uint32_t nMassEraseMicros = 40000;
    uint32_t nPageEraseMicros = 20000;      // per page or sector
    uint32_t nResetMicros = 30000;
    uint32_t nHalfWordNanos = 52500;        // programming time of 16 bits
    uint32_t nOptionBytesMicros = 20000;    // rewriting the option bytes (readout or write protection)
    bool bProtected = false;
};

struct CChipStep
{
    enum EKind { Send, Busy } eKind;
    std::vector<uint8_t> bytes;     // Send
    int64_t nNanos = 0;             // Busy
    bool bForced = false;           // Busy that lasts even without the timing model (a fault)
    const char* pszWhat = "";       // Busy: "erase", "program", "reset", ...
};

struct CChipReply
{
    std::vector<CChipStep> steps;
    bool bFrameEnd = false;         // the byte ended a frame (or was thrown away)
    std::string strNote;            // what that frame was, for the trace
};

struct CChipStats
{
    std::map<std::string, uint64_t> frames;     // command name (or "sync") -> frames received
    uint64_t nNacks = 0;
    uint64_t nResets = 0;
    uint64_t nOverwrites = 0;       // bytes programmed over flash that was not erased
    uint64_t nIgnored = 0;          // bytes thrown away: before sync, after Go, dead chip
    uint64_t nReadBlocks = 0;
    int64_t nChipNanos = 0;         // time spent busy: erasing, programming, resetting
    std::optional<uint32_t> goAddress;
};

class CBootloader
{
public:
    explicit CBootloader(const CChipConfig& config, CFaultPlan faults = {});

    CChipReply Receive(uint8_t nByte);
    // A reset from outside (the reset pin): back into the bootloader, not synchronised.
    void ExternalReset();

    const CFlashMemory& Flash() const { return m_flash; }
    const std::vector<uint8_t>& Ram() const { return m_ram; }
    const CChipStats& Stats() const { return m_stats; }
    const CChipConfig& Config() const { return m_config; }
    bool IsProtected() const { return m_bProtected; }
    bool IsSynchronised() const { return m_eState != EState::Unsynced && m_eState != EState::Left; }
    bool HasLeftBootloader() const { return m_eState == EState::Left; }
    const std::vector<uint8_t>& WriteProtectedPages() const { return m_writeProtected; }

private:
    enum class EState { Unsynced, Command, Complement, Collect, Left };
    enum class EFrame { Address, ReadLength, WriteData, EraseCode, ExtendedEraseCode, ProtectData };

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

    // Whether [nAddress, nAddress + nLen) lies in flash or in the RAM the bootloader leaves free.
    bool IsFlash(uint32_t nAddress, uint32_t nLen) const;
    bool IsFreeRam(uint32_t nAddress, uint32_t nLen) const;
    bool IsMemory(uint32_t nAddress, uint32_t nLen) const { return IsFlash(nAddress, nLen) || IsFreeRam(nAddress, nLen); }
    std::vector<uint8_t> ReadMemory(uint32_t nAddress, uint32_t nLen) const;
    void WriteMemory(uint32_t nAddress, const uint8_t* pData, uint32_t nLen, CChipReply& reply);
    bool ChecksumOk() const;
    std::string CommandText() const;

    CChipConfig m_config;
    CFaultPlan m_faults;
    CFlashMemory m_flash;
    std::vector<uint8_t> m_ram;
    std::vector<uint8_t> m_writeProtected;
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
};
