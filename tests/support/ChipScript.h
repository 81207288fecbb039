// What a scripted chip answers when the download identifies it: Get, Get ID
// and the Read Memory of its flash-size register, frame by frame.
#pragma once

#include "ScriptedPort.h"

#include <cstdint>
#include <utility>
#include <vector>

struct CChipScript
{
    uint8_t nVersion;
    CBytes commands;            // as Get lists them
    uint16_t wProductId;
    uint32_t nSizeAddress;      // the flash-size register
    uint16_t wSizeKiB;
};

// The frames of a download, for scripts written by hand.
// Bytes i * 7 + 3: an image that shows a byte out of place.
CBytes Pattern(uint32_t nSize);
// The bytes, then their XOR.
CBytes WithXor(CBytes bytes);
// An address frame: four bytes, most significant first, and their XOR.
CBytes Address(uint32_t nAddress);
// A Write Memory data frame: N, nLen bytes of image from nOffset padded
// with 0xFF to a multiple of nUnit, the XOR.
CBytes DataFrame(const CBytes& image, uint32_t nOffset, uint32_t nLen, uint32_t nUnit = 4);

// STM32F10x medium density, bootloader 2.2, Erase (0x43), 64 KiB.
extern const CChipScript g_f1Chip;
// STM32F405/407, bootloader 3.1, Extended Erase (0x44), 1024 KiB.
extern const CChipScript g_f4Chip;

// (frame the host writes, what the chip answers), in order.
using CExchangeList = std::vector<std::pair<CBytes, CBytes>>;
// bReadable false: the chip refuses Read Memory, as a protected chip does.
CExchangeList Identification(const CChipScript& chip, bool bReadable = true);
void ExpectIdentification(CScriptedPort& port, const CChipScript& chip, bool bReadable = true);
// The option bytes a run reads after identifying a chip whose bootloader is
// 3.0 or later, and on a 2.x chip after a refused erase or a mismatch:
// Read Memory of the area at nAddress, answered with options.
void ExpectOptionArea(CScriptedPort& port, uint32_t nAddress, const CBytes& options);
// Each area with RDP level 0 and no sector write-protected.
extern const CBytes g_f1Options;    // 0x1FFFF800, 16 bytes
extern const CBytes g_f4Options;    // 0x1FFFC000, 16 bytes
extern const CBytes g_g0Options;    // 0x1FFF7800, 0x78 bytes
// A chip just synchronised taking an image of one block: the F1's
// identification, its global erase, one Write Memory at the flash start.
void ExpectF1OneBlockDownload(CScriptedPort& port, const CBytes& image);
