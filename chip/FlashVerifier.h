// Proves that the flash holds the image. Where the chip lists Get Checksum,
// its CRC of the image's whole words is compared with the host's and the
// last partial word is read back; a refused command or a CRC that differs
// (a chip whose CRC is not the one modelled here, or a fault) falls back to
// reading every block back, which finds the block that differs. Without the
// command every block is read back, as always. The verify covers every byte
// of the image, blank ones included, whatever was found before the erase:
// one answer that said blank then is no proof of what the flash holds now.
#pragma once

#include "chip/WritePlan.h"
#include "chip/BootloaderProtocol.h"

#include <cstdint>
#include <functional>

class CFlashVerifier
{
public:
    // The image of nLen bytes sits at nBase; bChecksum: Get listed 0xA1.
    CFlashVerifier(CBootloaderProtocol& protocol, const uint8_t* pImage, uint32_t nLen, uint32_t nBase,
                   bool bChecksum);

    // nullptr when every byte matches, else the failure text. onDone gets
    // the bytes proved so far, after each block.
    const char* Verify(const std::function<void(uint32_t)>& onDone);
    // Whether the flash holds range of the image; false too when it cannot
    // be read. No texts: a question asked before the erase.
    bool Matches(const CImageRange& range);

private:
    const char* Check(const CImageRange& range, const std::function<void(uint32_t)>& onDone);
    bool ChecksumMatches(const CImageRange& range);
    const char* ReadBack(const CImageRange& range, const std::function<void(uint32_t)>& onDone);

    CBootloaderProtocol& m_protocol;
    const uint8_t* m_pImage;
    uint32_t m_nLen;
    uint32_t m_nBase;
    bool m_bChecksum;
};
