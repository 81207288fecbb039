// One chip's option bytes as read, on the line's layout: what they say
// (readout protection level, write-protected units, boot selection), the few
// edits the tool makes, and the check every write must pass first.
#pragma once

#include "chip/FlashLayout.h"
#include "chip/OptionLayout.h"

#include <cstdint>
#include <string>
#include <vector>

class COptionBytes
{
public:
    // bytes: the area, then bank 2's where it lies apart; without them
    // (not readable there) bank 2's units are not known and none are given.
    COptionBytes(const COptionLayout& layout, std::vector<uint8_t> bytes);

    const COptionLayout& Layout() const { return *m_pLayout; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    int RdpLevel() const;               // 0, 1 or 2
    // The write-protection units (Write Protect's sector codes) protected, ascending.
    std::vector<uint32_t> ProtectedUnits() const;
    bool HasBootSelection() const { return m_pLayout->nUserWordOffset != NO_FIELD; }
    // BOOT0 is read from its pin (G0/C0 nBOOT_SEL clear; G4, WB, WL nSWBOOT0 set;
    // F04x/F09x BOOT_SEL set) and selects the bootloader (nBOOT1 set).
    bool BootFromPin() const;
    bool BootLocked() const;

    // The named edits: each changes its fields and their complements only.
    void SetBootFromPin();

    // "RDP 1, 보호 섹터 0-3"; ", BOOT0 핀 무시" after it where BOOT0 does not select the bootloader
    std::string Describe() const;

private:
    uint32_t Word(uint32_t nOffset) const;
    void AddUnits(const uint8_t* pOffsets, uint32_t nFirstUnit, std::vector<uint32_t>& units) const;
    void SetWord(uint32_t nOffset, uint32_t nValue);

    const COptionLayout* m_pLayout;
    std::vector<uint8_t> m_bytes;
    bool m_bBank2Read = false;
};

// The unit a page of bank 1 (its index in the flash layout) is write-protected by.
uint32_t ProtectionUnitOfPage(const COptionLayout& layout, uint32_t nPage);
// The units of those pages, ascending, each once.
std::vector<uint32_t> ProtectionUnitsOfPages(const COptionLayout& layout, const std::vector<uint32_t>& pages);
// The units of those pages of the flash (indices into its Sectors()), each
// bank's from its own fields where the line has a second bank's.
std::vector<uint32_t> ProtectionUnitsOfSectors(const COptionLayout& layout, const CFlashLayout& flash,
                                               const std::vector<size_t>& indices);

// Whether Write Protect can hold exactly these units: each a one-byte code
// within the fields, and on lines of areas at most as many runs a bank as areas.
bool CanProtect(const COptionLayout& layout, const std::vector<uint32_t>& units);

// Why writing `after` over `before` is refused, as a short Korean text; empty
// when it may be written: never RDP level 2 nor any change of RDP, never a
// boot lock, never a boot selection with no way back into the bootloader,
// never a field whose complement does not match.
std::string RefuseOptionWrite(const COptionBytes& before, const COptionBytes& after);

// Why the line's option bytes are not changed by the tool, as a short Korean
// text; empty when they may be: bAreaWrite for a Write Memory of the whole
// area (the boot selection), else Write Protect or Write Unprotect.
std::string RefuseOptionEdit(const COptionLayout& layout, bool bAreaWrite);

// "0-3, 7"
std::string UnitsText(const std::vector<uint32_t>& units);
