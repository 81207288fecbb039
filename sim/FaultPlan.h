// The faults a run of the simulated chip is asked to show, parsed from the
// --fault options:
//   nack:STAGE[:N]     NACK instead of ACK at the Nth use of the command
//   silence:STAGE[:N]  no answer at all there; the chip waits for a new command
//   stray[:STAGE[:N]]  a stray byte 0x00 just before that ACK (default sync:1)
//   late-erase:MS      the global erase takes MS ms, even without timing
//   flip:BLOCK         one bit flipped in the BLOCKth read-back block
//   short:BLOCK[:K]    the BLOCKth read-back block carries only K bytes (default one less)
//   hangup:K           the cable is pulled after K bytes from the host
//   stuck:OFFSET[:V]   the flash byte at OFFSET holds V (default 0) from the start and through every erase
//   old:OFFSET[:V]     the flash byte at OFFSET holds V (default 0) from the start, until erased: old data
//   dead               the chip never answers
// STAGE: see CanonicalStage; N counts uses of the command from 1 (default 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class EAckFault { None, Nack, Silence, Stray };

struct CReadFault
{
    bool bFlip = false;
    bool bShort = false;
    std::optional<uint32_t> nShortLength;   // with bShort: this many bytes; none: one less than asked
};

class CFaultPlan
{
public:
    // false with strError set when the text is not a fault.
    bool Add(const std::string& strSpec, std::string& strError);

    EAckFault AckFault(const std::string& strStage, uint32_t nUse) const;
    std::optional<uint32_t> LateEraseMillis() const { return m_nLateEraseMillis; }
    // What happens to the nBlockth read-back block (from 1).
    CReadFault ReadFault(uint32_t nBlock) const;
    std::optional<uint64_t> HangupAfter() const { return m_nHangupAfter; }
    bool Dead() const { return m_bDead; }
    // Flash cells that do not erase: offset from the flash's start, value.
    const std::vector<std::pair<uint32_t, uint8_t>>& StuckBytes() const { return m_stuckBytes; }
    // Flash cells programmed before the run: offset, value.
    const std::vector<std::pair<uint32_t, uint8_t>>& OldBytes() const { return m_oldBytes; }
    bool Empty() const;

private:
    struct CAckFault
    {
        EAckFault eKind;
        std::string strStage;
        uint32_t nUse;
    };

    bool AddAckFault(EAckFault eKind, const std::vector<std::string>& fields, std::string& strError);

    std::vector<CAckFault> m_ackFaults;
    std::optional<uint32_t> m_nLateEraseMillis;
    std::vector<uint32_t> m_flipBlocks;
    std::vector<std::pair<uint32_t, std::optional<uint32_t>>> m_shortBlocks;
    std::optional<uint64_t> m_nHangupAfter;
    std::vector<std::pair<uint32_t, uint8_t>> m_stuckBytes;
    std::vector<std::pair<uint32_t, uint8_t>> m_oldBytes;
    bool m_bDead = false;
};
