// The simulated chip's option bytes: the area Read Memory shows, written
// whole by Write Memory, and what it decides: readout protection, which
// pages refuse (silently) to be erased or written, and on G0/C0 whether
// BOOT0 selects the bootloader or a programmed flash starts regardless.
// A second bank's fields that lie apart (H7) are a second area, read only.
#pragma once

#include <cstdint>
#include <vector>

struct CChipFamily;

class CChipOptions
{
public:
    enum class EStyle { None, F1, F4, G0, L4, H7 };

    // The family's style; nPages the flash's pages (or sectors).
    CChipOptions(const CChipFamily& family, uint32_t nPages, bool bReadProtected);

    EStyle Style() const { return m_eStyle; }
    bool Has() const { return m_eStyle != EStyle::None; }
    uint32_t Address() const { return m_nAddress; }
    uint32_t Size() const { return m_nSize; }
    // Within the area, or the second one where there is one.
    bool Contains(uint32_t nAddress, uint32_t nLen) const;
    // Within the area Write Memory rewrites.
    bool Writable(uint32_t nAddress, uint32_t nLen) const;
    // The bytes there; Contains() must hold.
    std::vector<uint8_t> Read(uint32_t nAddress, uint32_t nLen) const;

    bool ReadProtected() const;
    void SetReadProtected(bool bProtected);
    // Write Protect's codes: F1 a WRP bit (a group of pages), F4/H7 a sector,
    // G0/L4 a page (G0's bank 2 from 256, settable only from the setup).
    uint32_t UnitCount() const;
    bool IsPageProtected(uint32_t nPage) const;
    std::vector<uint32_t> ProtectedUnits() const;
    // Replaces the protected set; false when the codes cannot be held (G0: more than two runs).
    bool Protect(const std::vector<uint32_t>& units);
    void Unprotect();
    // Write Memory over the whole area.
    void Replace(const std::vector<uint8_t>& bytes);

    // Where a reset with the BOOT0 pin at bBoot0 starts: the bootloader or not.
    bool StartsBootloader(bool bBoot0, bool bFlashEmpty) const;
    // Test setup: G0/C0 boot selection from the pin (nBOOT_SEL clear).
    void SetBootFromPin(bool bFromPin);

private:
    uint32_t Word(uint32_t nOffset) const;
    void SetWord(uint32_t nOffset, uint32_t nValue);
    uint32_t UnitOfPage(uint32_t nPage) const;
    bool Areas() const { return m_eStyle == EStyle::G0 || m_eStyle == EStyle::L4; }
    bool InArea(uint32_t nOffset, uint32_t nUnit) const;

    EStyle m_eStyle;
    uint32_t m_nAddress = 0;
    uint32_t m_nPages;
    uint32_t m_nPagesPerBit = 1;
    uint32_t m_nBank2Page;          // G0: the first page of bank 2
    uint32_t m_nSize = 0;           // the area's bytes; a second area's follow in m_bytes
    uint32_t m_nBank2Address = 0;
    std::vector<uint8_t> m_bytes;
};
