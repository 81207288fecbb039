// The STM32 lines whose system-memory bootloader speaks USART.
//
// Product IDs: AN2606, table "Bootloader device-dependent parameters"
// (checked, every row: table 226 of the copy at hand, C5 lines included).
// Program units: at least the bootloader's write alignment, AN2606 table
// "Flash memory alignment constraints" (checked again: table 7 of the copy
// at hand; it gives G0 4 bytes and H7 other than H7R/S 8, where the rows
// keep the flash's own 8, 32 and 16, which are multiples); a write off it fails and
// so do the writes after it, whatever finer unit the flash itself takes. Flash base, size, layout, the flash-size register
// and the unique ID: each line's reference manual, chapters on the embedded
// flash and on the device electronic signature. Erase maxima: the datasheets'
// "Flash memory characteristics" tables; where a datasheet gives several
// parallelisms (F2/F4/F7/H7) the x8 figure, the slowest, since the
// bootloader's supply range is not known. A figure marked "generous" was not
// found in a document at hand: it is set well above any the line's
// neighbours give, because a time-out too long only delays a failure, while
// one too short fails a good chip. No erase maximum has been compared with a
// copy of its datasheet yet: all are the figures as known, unchecked. Two
// agree with ST's own text elsewhere: AN2606's G07x bootloader V11.3
// limitation (table "STM32G07xxx/08xxx bootloader versions") has the host
// wait 40 ms for a page erase, the G0 figure below. AN2606 also lists
// bootloaders that acknowledge a bank-2 erase early or fail on more than
// one bank-2 page at once (G0B1 V9.2, G0B0 V13.0: "erase only by one
// sector when targeting Bank2"; H74x V9.1: "erase on bank2 not working as
// expected", fixed in V9.2). The G0B1/G0B0 row has its bank-2 pages erased
// one per command, whatever the version; the H74x's is not worked around.
//
// Dual-bank parts: banks and erase codes as the part ships (the dual-bank
// option bit at its factory value). Where the bootloader's numbering of
// bank 2's pages is not stated in AN2606 it follows the reference manual's
// page numbering, marked "bank 2 codes as in the RM" (G47x, L4P5, L55x: not
// checked; AN2606's sections for them say nothing of the numbering).
#include "chip/DeviceTable.h"

#include "chip/OptionLayout.h"

#include <algorithm>
#include <iterator>

namespace
{
constexpr uint32_t K = 1024;
constexpr uint32_t M = 1024 * 1024;
constexpr uint32_t FLASH = 0x08000000;

constexpr CSectorRun Pages(uint32_t nSize, uint32_t nEraseMaxMs)
{
    return {nSize, 0, nEraseMaxMs};
}

// F2/F4 sector erase maxima at x8 (DS8626 STM32F405/407, DS6329 STM32F205:
// 16 KiB 800 ms, 64 KiB 2400 ms, 128 KiB 4 s; mass erase 32 s).
constexpr CSectorRun F4_16K = {16 * K, 4, 800};
constexpr CSectorRun F4_64K = {64 * K, 1, 2400};
constexpr CSectorRun F4_128K = {128 * K, 0, 4000};
constexpr uint32_t F4_MASS_MS = 32000;

// F0/F1/F3: page and mass erase 40 ms max (DS5319 STM32F103x8/B, DS9773
// STM32F030, DS9118 STM32F303 "Flash memory characteristics").
constexpr uint32_t F1_PAGE_MS = 40;
constexpr uint32_t F1_MASS_MS = 40;

// G0/C0: page and mass erase 40 ms max (DS12232 STM32G071, DS13866 STM32C031).
constexpr uint32_t G0_PAGE_MS = 40;
// L4: page 24.47 ms, mass 25 ms max (DS10198 STM32L476); rounded up.
constexpr uint32_t L4_PAGE_MS = 25;

// L0/L1: 3.94 ms max a page erase (DS10182 STM32L053, DS6876 STM32L151);
// the bootloader has no mass erase there, so a whole erase goes page by page.
constexpr uint32_t L0_PAGE_MS = 10;   // generous: 2.5 times the datasheet's

// 40 nm lines (U5, H5, H7A3): no per-page maximum at hand. Generous.
constexpr uint32_t U5_PAGE_MS = 200;

const CDeviceInfo g_devices[] = {
    // ---- F0: RM0091, RM0360; flash size 0x1FFFF7CC, UID 0x1FFFF7AC; half-word programming.
    {"STM32F03x/F030x4/6", 0x444, FLASH, 32 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(1 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F03xx4/6; RM0091, RM0360; DS9773"},
    {"STM32F04x/F070x6", 0x445, FLASH, 32 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(1 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F04xxx/F070x6; RM0091, RM0360"},
    {"STM32F05x/F030x8", 0x440, FLASH, 64 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(1 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F05xxx/F030x8; RM0091, RM0360"},
    {"STM32F07x/F070xB", 0x448, FLASH, 128 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F07xxx/F070xB; RM0091, RM0360"},
    {"STM32F09x/F030xC", 0x442, FLASH, 256 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F09xxx/F030xC; RM0091, RM0360"},

    // ---- F1: RM0008 (flash programming manual PM0075); flash size 0x1FFFF7E0, UID 0x1FFFF7E8.
    {"STM32F10x low density", 0x412, FLASH, 32 * K, 0x1FFFF7E0, 0x1FFFF7E8, false, 2, BANKS_ONE, 0, 0,
     {Pages(1 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F10xxx low density; RM0008; DS5319"},
    {"STM32F10x medium density", 0x410, FLASH, 128 * K, 0x1FFFF7E0, 0x1FFFF7E8, false, 2, BANKS_ONE, 0, 0,
     {Pages(1 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F10xxx medium density; RM0008; DS5319"},
    {"STM32F10x high density", 0x414, FLASH, 512 * K, 0x1FFFF7E0, 0x1FFFF7E8, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F10xxx high density; RM0008; DS5792"},
    // XL density: bank 1 is the first 512 KiB; pages numbered straight through.
    {"STM32F10x XL density", 0x430, FLASH, 1 * M, 0x1FFFF7E0, 0x1FFFF7E8, false, 2, 512 * K, 0, CODES_CONTINUE,
     {Pages(2 * K, F1_PAGE_MS)}, 2 * F1_MASS_MS, "AN2606 F10xxx XL density; RM0008; DS6542"},
    {"STM32F105/107 connectivity line", 0x418, FLASH, 256 * K, 0x1FFFF7E0, 0x1FFFF7E8, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F105xx/107xx; RM0008; DS6014"},
    {"STM32F100 value line low/medium density", 0x420, FLASH, 128 * K, 0x1FFFF7E0, 0x1FFFF7E8, false, 2, BANKS_ONE, 0,
     0, {Pages(1 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F10xxx value line; RM0041"},
    {"STM32F100 value line high density", 0x428, FLASH, 512 * K, 0x1FFFF7E0, 0x1FFFF7E8, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F10xxx value line; RM0041"},

    // ---- F2: RM0033; flash size 0x1FFF7A22, UID 0x1FFF7A10; byte to word programming.
    {"STM32F2xx", 0x411, FLASH, 1 * M, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0, {F4_16K, F4_64K, F4_128K},
     F4_MASS_MS, "AN2606 F2xxxx; RM0033; DS6329"},

    // ---- F3: RM0316, RM0313 (F37x), RM0364 (F334); flash size 0x1FFFF7CC, UID 0x1FFFF7AC.
    {"STM32F373/378", 0x432, FLASH, 256 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F373xx/378xx; RM0313"},
    {"STM32F302xB/C/F303xB/C/F358", 0x422, FLASH, 256 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F302xB(C)/303xB(C)/358xx; RM0316; DS9118"},
    {"STM32F301x6/8/F302x6/8/F318", 0x439, FLASH, 64 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F301xx/302x4(6/8)/318xx; RM0365"},
    {"STM32F303x4/6/8/F334/F328", 0x438, FLASH, 64 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F303x4(6/8)/334xx/328xx; RM0364"},
    {"STM32F302xD/E/F303xD/E/F398", 0x446, FLASH, 512 * K, 0x1FFFF7CC, 0x1FFFF7AC, false, 2, BANKS_ONE, 0, 0,
     {Pages(2 * K, F1_PAGE_MS)}, F1_MASS_MS, "AN2606 F302xD(E)/303xD(E)/398xx; RM0316"},

    // ---- F4: flash size 0x1FFF7A22, UID 0x1FFF7A10; byte to word programming.
    {"STM32F405/407/415/417", 0x413, FLASH, 1 * M, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0,
     {F4_16K, F4_64K, F4_128K}, F4_MASS_MS, "AN2606 F40xxx/41xxx; RM0090; DS8626"},
    // 2 MiB parts: bank 2 is the second MiB, sectors 12..23. A 1 MiB part
    // is one bank unless its DB1M option bit is set (not the factory value).
    {"STM32F42x/43x", 0x419, FLASH, 2 * M, 0x1FFF7A22, 0x1FFF7A10, false, 1, 1 * M, 0, CODES_CONTINUE,
     {F4_16K, F4_64K, F4_128K}, 2 * F4_MASS_MS, "AN2606 F42xxx/43xxx; RM0090; DS9405 (mass erase: 1 MiB figure doubled)"},
    {"STM32F401xB/C", 0x423, FLASH, 256 * K, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0,
     {F4_16K, F4_64K, F4_128K}, F4_MASS_MS, "AN2606 F401xB(C); RM0368; DS9716"},
    {"STM32F401xD/E", 0x433, FLASH, 512 * K, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0,
     {F4_16K, F4_64K, F4_128K}, F4_MASS_MS, "AN2606 F401xD(E); RM0368; DS10086"},
    {"STM32F410", 0x458, FLASH, 128 * K, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0, {F4_16K, F4_64K, F4_128K},
     F4_MASS_MS, "AN2606 F410xx; RM0401"},
    {"STM32F411", 0x431, FLASH, 512 * K, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0, {F4_16K, F4_64K, F4_128K},
     F4_MASS_MS, "AN2606 F411xx; RM0383; DS10314"},
    {"STM32F412", 0x441, FLASH, 1 * M, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0, {F4_16K, F4_64K, F4_128K},
     F4_MASS_MS, "AN2606 F412xx; RM0402"},
    {"STM32F413/423", 0x463, FLASH, 1536 * K, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0,
     {F4_16K, F4_64K, F4_128K}, 2 * F4_MASS_MS, "AN2606 F413xx/423xx; RM0430 (mass erase: generous)"},
    {"STM32F446", 0x421, FLASH, 512 * K, 0x1FFF7A22, 0x1FFF7A10, false, 1, BANKS_ONE, 0, 0, {F4_16K, F4_64K, F4_128K},
     F4_MASS_MS, "AN2606 F446xx; RM0390; DS10693"},
    {"STM32F469/479", 0x434, FLASH, 2 * M, 0x1FFF7A22, 0x1FFF7A10, false, 1, 1 * M, 0, CODES_CONTINUE,
     {F4_16K, F4_64K, F4_128K}, 2 * F4_MASS_MS, "AN2606 F469xx/479xx; RM0386 (mass erase: 1 MiB figure doubled)"},

    // ---- F7: byte to word programming, but the bootloader takes 8-byte aligned
    // writes only (AN2606 "Flash memory alignment constraints"). Erase maxima generous (x8 figures
    // not at hand): twice the F4's per KiB for the larger sectors.
    {"STM32F74x/75x", 0x449, FLASH, 1 * M, 0x1FF0F442, 0x1FF0F420, false, 8, BANKS_ONE, 0, 0,
     {{32 * K, 4, 1600}, {128 * K, 1, 4800}, {256 * K, 0, 8000}}, 2 * F4_MASS_MS,
     "AN2606 F74xxx/75xxx; RM0385 (erase times generous)"},
    // Single bank as shipped (nDBANK set); dual-bank mode would halve the sectors.
    {"STM32F76x/77x", 0x451, FLASH, 2 * M, 0x1FF0F442, 0x1FF0F420, false, 8, BANKS_ONE, 0, 0,
     {{32 * K, 4, 1600}, {128 * K, 1, 4800}, {256 * K, 0, 8000}}, 4 * F4_MASS_MS,
     "AN2606 F76xxx/77xxx; RM0410 (erase times generous)"},
    {"STM32F72x/73x", 0x452, FLASH, 512 * K, 0x1FF07A22, 0x1FF07A10, false, 8, BANKS_ONE, 0, 0,
     {F4_16K, F4_64K, F4_128K}, F4_MASS_MS, "AN2606 F72xxx/73xxx; RM0431 (F4 figures)"},

    // ---- G0: RM0444, RM0454; flash size 0x1FFF75E0, UID 0x1FFF7590; double-word programming.
    {"STM32G03x/04x", 0x466, FLASH, 64 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 G03xxx/04xxx; RM0444; DS12991"},
    {"STM32G05x/061", 0x456, FLASH, 64 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 G05xxx/061xx; RM0444"},
    {"STM32G07x/08x", 0x460, FLASH, 128 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 G07xxx/08xxx; RM0444; DS12232"},
    {"STM32G0B1/0C1", 0x467, FLASH, 512 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_HALVES, 0, 256,
     {Pages(2 * K, G0_PAGE_MS)}, 2 * G0_PAGE_MS, "AN2606 G0B1xx/0C1xx; RM0444 (bank 2 codes as in the RM: pages from 256, checked against RM0444 Rev 5 §3.3.1 as quoted on ST's forum and RM0454 table 9: bank 2 pages 256-383 from 0x08040000)", true},

    // ---- G4: RM0440; flash size 0x1FFF75E0, UID 0x1FFF7590; double-word programming.
    {"STM32G431/441", 0x468, FLASH, 128 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 G431xx/441xx; RM0440; DS12589"},
    // Dual bank as shipped (DBANK set): bank 2 always at 0x08040000.
    {"STM32G47x/48x", 0x469, FLASH, 512 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_HALVES, 0x08040000, 256,
     {Pages(2 * K, G0_PAGE_MS)}, 2 * G0_PAGE_MS, "AN2606 G47xxx/48xxx; RM0440 (bank 2 codes as in the RM)"},
    {"STM32G491/4A1", 0x479, FLASH, 512 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 G491xx/4A1xx; RM0440"},

    // ---- H5: RM0481, RM0492; flash size 0x08FFF80C, UID 0x08FFF800; quad-word programming.
    {"STM32H56x/57x", 0x484, FLASH, 2 * M, 0x08FFF80C, 0x08FFF800, false, 16, BANKS_HALVES, 0, CODES_CONTINUE,
     {Pages(8 * K, U5_PAGE_MS)}, 30000, "AN2606 H56xxx/57xxx; RM0481 (erase times generous)"},
    {"STM32H523/533", 0x478, FLASH, 512 * K, 0x08FFF80C, 0x08FFF800, false, 16, BANKS_HALVES, 0, CODES_CONTINUE,
     {Pages(8 * K, U5_PAGE_MS)}, 30000, "AN2606 H523xx/533xx; RM0481 (erase times generous)"},
    {"STM32H503", 0x474, FLASH, 128 * K, 0x08FFF80C, 0x08FFF800, false, 16, BANKS_HALVES, 0, CODES_CONTINUE,
     {Pages(8 * K, U5_PAGE_MS)}, 30000, "AN2606 H503xx; RM0492 (erase times generous)"},

    // ---- H7
    // 256-bit flash word; 128 KiB sectors, 4 s max at x8 (DS12110 STM32H743).
    // Bank 2 always at 0x08100000, also on 1 MiB parts.
    {"STM32H74x/75x", 0x450, FLASH, 2 * M, 0x1FF1E880, 0x1FF1E800, false, 32, BANKS_HALVES, 0x08100000, CODES_CONTINUE,
     {Pages(128 * K, 4000)}, 64000, "AN2606 H74xxx/75xxx; RM0433; DS12110 (mass erase: generous)"},
    // 128-bit flash word; 8 KiB sectors.
    {"STM32H7A3/7B3/7B0", 0x480, FLASH, 2 * M, 0x08FFF80C, 0x08FFF800, false, 16, BANKS_HALVES, 0, CODES_CONTINUE,
     {Pages(8 * K, U5_PAGE_MS)}, 64000, "AN2606 H7A3xx/7B3xx; RM0455 (erase times generous)"},
    {"STM32H72x/73x", 0x483, FLASH, 1 * M, 0x1FF1E880, 0x1FF1E800, false, 32, BANKS_ONE, 0, 0,
     {Pages(128 * K, 4000)}, 32000, "AN2606 H72xxx/73xxx; RM0468; DS13313 (mass erase: generous)"},

    // ---- L0: RM0451, RM0377, RM0367, RM0376; flash size 0x1FF8007C, UID 0x1FF80050 (split);
    // word programming, 128-byte pages; the bootloader takes 8-byte aligned writes
// (AN2606 "Flash memory alignment constraints", checked).
    {"STM32L01x/02x", 0x457, FLASH, 16 * K, 0x1FF8007C, 0x1FF80050, true, 8, BANKS_ONE, 0, 0,
     {Pages(128, L0_PAGE_MS)}, 0, "AN2606 L01xxx/02xxx; RM0451"},
    {"STM32L031/041", 0x425, FLASH, 32 * K, 0x1FF8007C, 0x1FF80050, true, 8, BANKS_ONE, 0, 0,
     {Pages(128, L0_PAGE_MS)}, 0, "AN2606 L031xx/041xx; RM0377"},
    {"STM32L05x/06x", 0x417, FLASH, 64 * K, 0x1FF8007C, 0x1FF80050, true, 8, BANKS_ONE, 0, 0,
     {Pages(128, L0_PAGE_MS)}, 0, "AN2606 L05xxx/06xxx; RM0367; DS10182"},
    // Category 5 parts have two banks, pages numbered straight through.
    {"STM32L07x/08x", 0x447, FLASH, 192 * K, 0x1FF8007C, 0x1FF80050, true, 8, BANKS_ONE, 0, 0,
     {Pages(128, L0_PAGE_MS)}, 0, "AN2606 L07xxx/08xxx; RM0376"},

    // ---- L1: RM0038; word programming, 256-byte pages; 8-byte aligned writes as L0.
    {"STM32L1 cat. 1", 0x416, FLASH, 128 * K, 0x1FF8004C, 0x1FF80050, true, 8, BANKS_ONE, 0, 0,
     {Pages(256, L0_PAGE_MS)}, 0, "AN2606 L1xxx6(8/B); RM0038; DS6876"},
    {"STM32L1 cat. 2", 0x429, FLASH, 128 * K, 0x1FF8004C, 0x1FF80050, true, 8, BANKS_ONE, 0, 0,
     {Pages(256, L0_PAGE_MS)}, 0, "AN2606 L1xxx6(8/B)A; RM0038"},
    {"STM32L1 cat. 3", 0x427, FLASH, 256 * K, 0x1FF800CC, 0x1FF800D0, true, 8, BANKS_ONE, 0, 0,
     {Pages(256, L0_PAGE_MS)}, 0, "AN2606 L1xxxC; RM0038"},
    {"STM32L1 cat. 4/cat. 3", 0x436, FLASH, 384 * K, 0x1FF800CC, 0x1FF800D0, true, 8, BANKS_ONE, 0, 0,
     {Pages(256, L0_PAGE_MS)}, 0, "AN2606 L1xxxD; RM0038"},
    {"STM32L1 cat. 5/cat. 6", 0x437, FLASH, 512 * K, 0x1FF800CC, 0x1FF800D0, true, 8, BANKS_ONE, 0, 0,
     {Pages(256, L0_PAGE_MS)}, 0, "AN2606 L1xxxE; RM0038"},

    // ---- L4: RM0351, RM0394; flash size 0x1FFF75E0, UID 0x1FFF7590; double-word programming.
    // Dual-bank lines: bank 2's pages are 256 and up (RM0351 flash organisation tables).
    {"STM32L47x/48x", 0x415, FLASH, 1 * M, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_HALVES, 0, 256,
     {Pages(2 * K, L4_PAGE_MS)}, 2 * L4_PAGE_MS, "AN2606 L47xxx/48xxx; RM0351; DS10198"},
    {"STM32L496/4A6", 0x461, FLASH, 1 * M, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_HALVES, 0, 256,
     {Pages(2 * K, L4_PAGE_MS)}, 2 * L4_PAGE_MS, "AN2606 L496xx/4A6xx; RM0351"},
    {"STM32L41x/42x", 0x464, FLASH, 128 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, L4_PAGE_MS)}, L4_PAGE_MS, "AN2606 L41xxx/42xxx; RM0394"},
    {"STM32L43x/44x", 0x435, FLASH, 256 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, L4_PAGE_MS)}, L4_PAGE_MS, "AN2606 L43xxx/44xxx; RM0394; DS11451"},
    {"STM32L45x/46x", 0x462, FLASH, 512 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, L4_PAGE_MS)}, L4_PAGE_MS, "AN2606 L45xxx/46xxx; RM0394"},
    // L4+: dual bank as shipped (DBANK set), 4 KiB pages.
    {"STM32L4Rx/4Sx", 0x470, FLASH, 2 * M, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_HALVES, 0, 256,
     {Pages(4 * K, 2 * L4_PAGE_MS)}, 4 * L4_PAGE_MS, "AN2606 L4Rxxx/4Sxxx; RM0432 (erase times generous)"},
    {"STM32L4P5/4Q5", 0x471, FLASH, 1 * M, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_HALVES, 0, 256,
     {Pages(4 * K, 2 * L4_PAGE_MS)}, 4 * L4_PAGE_MS, "AN2606 L4P5xx/4Q5xx; RM0432 (erase times generous)"},

    // ---- L5: RM0438; flash size 0x0BFA05E0, UID 0x0BFA0590; double-word programming,
    // but the bootloader takes 16-byte aligned writes (AN2606 "Flash memory
    // alignment constraints", checked; was 8); dual bank as shipped, 2 KiB pages.
    {"STM32L55x/56x", 0x472, FLASH, 512 * K, 0x0BFA05E0, 0x0BFA0590, false, 16, BANKS_HALVES, 0, 256,
     {Pages(2 * K, 2 * L4_PAGE_MS)}, 4 * L4_PAGE_MS,
     "AN2606 L552xx/562xx; RM0438 (bank 2 codes as in the RM; erase times generous)"},

    // ---- U5: RM0456; flash size 0x0BFA07A0, UID 0x0BFA0700; quad-word programming;
    // 8 KiB pages, two banks, bank 2's pages numbered after bank 1's.
    {"STM32U575/585", 0x482, FLASH, 2 * M, 0x0BFA07A0, 0x0BFA0700, false, 16, BANKS_HALVES, 0, CODES_CONTINUE,
     {Pages(8 * K, U5_PAGE_MS)}, 30000, "AN2606 U575xx/585xx; RM0456 (erase times generous)"},
    {"STM32U59x/5Ax", 0x481, FLASH, 4 * M, 0x0BFA07A0, 0x0BFA0700, false, 16, BANKS_HALVES, 0, CODES_CONTINUE,
     {Pages(8 * K, U5_PAGE_MS)}, 60000, "AN2606 U59xxx/5Axxx; RM0456 (erase times generous)"},
    {"STM32U5Fx/5Gx", 0x476, FLASH, 4 * M, 0x0BFA07A0, 0x0BFA0700, false, 16, BANKS_HALVES, 0, CODES_CONTINUE,
     {Pages(8 * K, U5_PAGE_MS)}, 60000, "AN2606 U5Fxxx/5Gxxx; RM0456 (erase times generous)"},
    {"STM32U535/545", 0x455, FLASH, 512 * K, 0x0BFA07A0, 0x0BFA0700, false, 16, BANKS_HALVES, 0, CODES_CONTINUE,
     {Pages(8 * K, U5_PAGE_MS)}, 30000, "AN2606 U535xx/545xx; RM0456 (erase times generous)"},

    // ---- WB, WL: RM0434, RM0473, RM0453; flash size 0x1FFF75E0, UID 0x1FFF7590;
    // double-word programming. Erase maxima generous (shared with the radio core).
    // WB30/35/50/55 share 0x495 and WB10/15 0x494 (AN2606 table 226
    // "Bootloader device-dependent parameters", checked twice); the former 0x496
    // row had a product ID AN2606 does not list.
    {"STM32WB30/35/50/55", 0x495, FLASH, 1 * M, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(4 * K, 2 * L4_PAGE_MS)}, 4 * L4_PAGE_MS, "AN2606 WB30xx/35xx/50xx/55xx; RM0434 (erase times generous)"},
    {"STM32WB1x", 0x494, FLASH, 320 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, 2 * L4_PAGE_MS)}, 4 * L4_PAGE_MS, "AN2606 WB10xx/15xx (ID checked); RM0473 (erase times generous)"},
    {"STM32WLE5/WL55", 0x497, FLASH, 256 * K, 0x1FFF75E0, 0x1FFF7590, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, 2 * L4_PAGE_MS)}, 4 * L4_PAGE_MS, "AN2606 WLE5xx/WL55xx; RM0461, RM0453 (erase times generous)"},

    // ---- C0: RM0490 (UID 0x1FFF7550, flash size 0x1FFF75A0, §31); double-word programming.
    // Product IDs 0x443, 0x453, 0x44C, 0x493, 0x44D: AN2606 table 226 (checked).
    {"STM32C011", 0x443, FLASH, 32 * K, 0x1FFF75A0, 0x1FFF7550, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 C011xx; RM0490"},
    {"STM32C031", 0x453, FLASH, 32 * K, 0x1FFF75A0, 0x1FFF7550, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 C031xx; RM0490; DS13866"},
    {"STM32C051", 0x44C, FLASH, 64 * K, 0x1FFF75A0, 0x1FFF7550, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 C051xx; RM0490"},
    {"STM32C071", 0x493, FLASH, 128 * K, 0x1FFF75A0, 0x1FFF7550, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 C071xx; RM0490"},
    {"STM32C091/092", 0x44D, FLASH, 256 * K, 0x1FFF75A0, 0x1FFF7550, false, 8, BANKS_ONE, 0, 0,
     {Pages(2 * K, G0_PAGE_MS)}, G0_PAGE_MS, "AN2606 C091xx/092xx; RM0490"},
};
}

bool CDeviceInfo::DualBank(uint32_t nFlashSize) const
{
    if (nBankSize == BANKS_ONE)
        return false;
    if (nBankSize == BANKS_HALVES)
        return true;
    return nFlashSize > nBankSize;
}

const COptionLayout* CDeviceInfo::OptionBytes() const
{
    return FindOptionLayout(wProductId);
}

const CDeviceInfo* FindDevice(uint16_t wProductId)
{
    auto it = std::find_if(std::begin(g_devices), std::end(g_devices),
                           [wProductId](const CDeviceInfo& device) { return device.wProductId == wProductId; });
    return it == std::end(g_devices) ? nullptr : &*it;
}

std::span<const CDeviceInfo> AllDevices()
{
    return g_devices;
}

uint32_t FlashSizeFromRegister(const CDeviceInfo& device, uint16_t wKiB)
{
    // L1 cat. 3 parts of 0x436 give 0 for 256 KiB and 1 for 384 KiB (RM0038).
    if (device.wProductId == 0x436 && wKiB <= 1)
        return wKiB == 0 ? 256 * K : 384 * K;
    if (wKiB == 0 || wKiB == 0xFFFF || static_cast<uint32_t>(wKiB) * K > device.nFlashSizeMax)
        return 0;
    return static_cast<uint32_t>(wKiB) * K;
}
