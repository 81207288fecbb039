#include "sim/SimOptions.h"

#include <cstdint>
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
enum EOption
{
    OPT_LINK = 1000, OPT_FAMILY, OPT_FLASH_SIZE, OPT_PAGE_SIZE, OPT_NO_TIMING, OPT_BAUD, OPT_ERASE_MS,
    OPT_PAGE_ERASE_MS, OPT_RESET_MS, OPT_DURATION, OPT_PROTECTED, OPT_WRITE_PROTECT, OPT_CRC_FIXED, OPT_FAULT, OPT_STATS, OPT_DUMP, OPT_TRACE,
    OPT_EXPECT, OPT_RESET_ON_CLOSE, OPT_UID, OPT_BOOT_LINES, OPT_ADAPTER_LATENCY, OPT_LOADER_HANG, OPT_HELP,
};

const struct option g_options[] = {
    {"link", required_argument, nullptr, OPT_LINK},
    {"family", required_argument, nullptr, OPT_FAMILY},
    {"flash-size", required_argument, nullptr, OPT_FLASH_SIZE},
    {"page-size", required_argument, nullptr, OPT_PAGE_SIZE},
    {"no-timing", no_argument, nullptr, OPT_NO_TIMING},
    {"baud", required_argument, nullptr, OPT_BAUD},
    {"erase-ms", required_argument, nullptr, OPT_ERASE_MS},
    {"page-erase-ms", required_argument, nullptr, OPT_PAGE_ERASE_MS},
    {"reset-ms", required_argument, nullptr, OPT_RESET_MS},
    {"duration", required_argument, nullptr, OPT_DURATION},
    {"protected", no_argument, nullptr, OPT_PROTECTED},
    {"write-protect", required_argument, nullptr, OPT_WRITE_PROTECT},
    {"crc-fixed", no_argument, nullptr, OPT_CRC_FIXED},
    {"fault", required_argument, nullptr, OPT_FAULT},
    {"stats", required_argument, nullptr, OPT_STATS},
    {"dump", required_argument, nullptr, OPT_DUMP},
    {"trace", required_argument, nullptr, OPT_TRACE},
    {"expect", required_argument, nullptr, OPT_EXPECT},
    {"reset-on-close", no_argument, nullptr, OPT_RESET_ON_CLOSE},
    {"uid", required_argument, nullptr, OPT_UID},
    {"boot-lines", required_argument, nullptr, OPT_BOOT_LINES},
    {"adapter-latency", required_argument, nullptr, OPT_ADAPTER_LATENCY},
    {"loader-hang-after", required_argument, nullptr, OPT_LOADER_HANG},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

constexpr uint32_t MAX_FLASH_SIZE = 16u << 20;

bool ParseUnsigned(const char* pszText, uint32_t nMin, uint32_t nMax, uint32_t& nValue)
{
    char* pEnd = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(pszText, &pEnd, 0);
    if (errno || pEnd == pszText || *pEnd || *pszText == '-' || n < nMin || n > nMax)
        return false;
    nValue = static_cast<uint32_t>(n);
    return true;
}

bool ParseSeconds(const char* pszText, double& dValue)
{
    char* pEnd = nullptr;
    double d = std::strtod(pszText, &pEnd);
    if (pEnd == pszText || *pEnd || !std::isfinite(d) || d <= 0)
        return false;
    dValue = d;
    return true;
}

// 24 hex digits: the 12 bytes in address order.
bool ParseUid(const std::string& strText, CUniqueId& uid)
{
    if (strText.size() != 24 || strText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (size_t i = 0; i < uid.size(); ++i)
        uid[i] = static_cast<uint8_t>(std::stoul(strText.substr(2 * i, 2), nullptr, 16));
    return true;
}

// A chip of its own per link when no --uid is given: FNV-1a of the path, spread over 12 bytes.
CUniqueId UidFromLink(const std::string& strLink)
{
    uint64_t nHash = 0xCBF29CE484222325ull;
    for (unsigned char c : strLink)
        nHash = (nHash ^ c) * 0x100000001B3ull;
    CUniqueId uid{};
    for (size_t i = 0; i < uid.size(); ++i) {
        nHash = (nHash ^ i) * 0x100000001B3ull;
        uid[i] = static_cast<uint8_t>(nHash >> 56);
    }
    return uid;
}

bool Bad(std::string& strError, const std::string& strOption, const char* pszValue)
{
    strError = "bad value for --" + strOption + ": " + pszValue;
    return false;
}

bool TakeOption(int nOption, const char* pszArg, CSimOptions& options, std::string& strError)
{
    uint32_t n = 0;
    switch (nOption) {
    case OPT_LINK:
        options.strLink = pszArg;
        return true;
    case OPT_FAMILY:
        options.chip.pFamily = FindChipFamily(pszArg);
        return options.chip.pFamily || Bad(strError, "family", pszArg);
    case OPT_FLASH_SIZE:
        return ParseUnsigned(pszArg, 1, MAX_FLASH_SIZE, options.chip.nFlashSize) || Bad(strError, "flash-size", pszArg);
    case OPT_PAGE_SIZE:
        return ParseUnsigned(pszArg, 1, MAX_FLASH_SIZE, options.chip.nPageSize) || Bad(strError, "page-size", pszArg);
    case OPT_NO_TIMING:
        options.timing.bEnabled = false;
        return true;
    case OPT_BAUD:
        return ParseUnsigned(pszArg, 50, 100000000, options.timing.nBaud) || Bad(strError, "baud", pszArg);
    case OPT_ERASE_MS:
        if (!ParseUnsigned(pszArg, 0, 600000, n))
            return Bad(strError, "erase-ms", pszArg);
        options.chip.nMassEraseMicros = n * 1000;
        return true;
    case OPT_PAGE_ERASE_MS:
        if (!ParseUnsigned(pszArg, 0, 60000, n))
            return Bad(strError, "page-erase-ms", pszArg);
        options.chip.nPageEraseMicros = n * 1000;
        return true;
    case OPT_RESET_MS:
        if (!ParseUnsigned(pszArg, 0, 60000, n))
            return Bad(strError, "reset-ms", pszArg);
        options.chip.nResetMicros = n * 1000;
        return true;
    case OPT_DURATION:
        return ParseSeconds(pszArg, options.dDurationSeconds) || Bad(strError, "duration", pszArg);
    case OPT_PROTECTED:
        options.chip.bProtected = true;
        return true;
    case OPT_WRITE_PROTECT:
        for (const char* p = pszArg; *p;) {
            char* pEnd = nullptr;
            const unsigned long nUnit = std::strtoul(p, &pEnd, 10);
            if (pEnd == p || nUnit > 0xFFFF || (*pEnd && *pEnd != ','))
                return Bad(strError, "write-protect", pszArg);
            options.chip.writeProtected.push_back(static_cast<uint32_t>(nUnit));
            p = *pEnd ? pEnd + 1 : pEnd;
        }
        return true;
    case OPT_CRC_FIXED:
        options.chip.bCrcFixed = true;
        return true;
    case OPT_FAULT:
        options.faultTexts.push_back(pszArg);
        return options.faults.Add(pszArg, strError);
    case OPT_STATS:
        options.strStatsPath = pszArg;
        return true;
    case OPT_DUMP:
        options.strDumpPath = pszArg;
        return true;
    case OPT_TRACE:
        options.strTracePath = pszArg;
        return true;
    case OPT_EXPECT:
        options.strExpectPath = pszArg;
        return true;
    case OPT_RESET_ON_CLOSE:
        options.bResetOnClose = true;
        return true;
    case OPT_UID:
        options.bUidGiven = ParseUid(pszArg, options.chip.uid);
        return options.bUidGiven || Bad(strError, "uid", pszArg);
    case OPT_BOOT_LINES:
        options.bootLines.emplace();
        return options.bootLines->Parse(pszArg, strError);
    case OPT_ADAPTER_LATENCY:
        // An FTDI latency timer takes 1 to 255 ms.
        return ParseUnsigned(pszArg, 0, 255, options.nAdapterLatencyMs) || Bad(strError, "adapter-latency", pszArg);
    case OPT_LOADER_HANG:
        return ParseUnsigned(pszArg, 1, UINT32_MAX, options.nLoaderHangAfter) || Bad(strError, "loader-hang-after", pszArg);
    }
    strError = "unknown option (see --help)";
    return false;
}

// The flash must be whole pages, and a page list must be able to name them.
bool CheckLayout(const CSimOptions& options, std::string& strError)
{
    const CChipConfig& chip = options.chip;
    uint32_t nFlashSize = chip.FlashSize();
    if (chip.nPageSize && nFlashSize % chip.nPageSize) {
        strError = "--flash-size must be a multiple of --page-size";
        return false;
    }
    uint32_t nDefaultPage = chip.pFamily->DefaultPageSize(nFlashSize);
    if (!chip.nPageSize && nDefaultPage && nFlashSize % nDefaultPage) {
        strError = "--flash-size must be whole pages of " + std::to_string(nDefaultPage) + " bytes on " +
                   chip.pFamily->pszName + "; or give --page-size";
        return false;
    }
    uint32_t nUnit = chip.pFamily->nProgramUnit;
    if (nFlashSize % 1024 || (chip.nPageSize && chip.nPageSize % nUnit)) {
        strError = "--flash-size must be whole KiB and --page-size whole program units";
        return false;
    }
    return true;
}
}

EParse ParseSimOptions(int nArgs, char** ppArgs, CSimOptions& options, std::string& strError)
{
    optind = 1;
    opterr = 0;
    int nOption;
    while ((nOption = getopt_long(nArgs, ppArgs, "h", g_options, nullptr)) != -1) {
        if (nOption == OPT_HELP || nOption == 'h')
            return EParse::Help;
        if (nOption == '?') {
            strError = std::string("unknown option or missing value: ") + ppArgs[optind - 1];
            return EParse::Error;
        }
        if (!TakeOption(nOption, optarg, options, strError))
            return EParse::Error;
    }
    if (optind < nArgs) {
        strError = std::string("unexpected argument: ") + ppArgs[optind];
        return EParse::Error;
    }
    if (options.strLink.empty()) {
        strError = "--link PATH is required";
        return EParse::Error;
    }
    if (!options.bUidGiven)
        options.chip.uid = UidFromLink(options.strLink);
    return CheckLayout(options, strError) ? EParse::Run : EParse::Error;
}

std::string SimUsage()
{
    return R"(Usage: quorvel-sim --link PATH [options]

A simulated STM32 whose system-memory bootloader speaks the USART protocol
of AN3155, behind a pseudo-terminal. Open PATH as the serial port.

  --link PATH          required: a symbolic link to the host's side of the
                       pseudo-terminal, made when the chip is ready and removed
                       at exit (an existing symbolic link there is replaced)
  --family NAME        the chip (default f1); times are the datasheet's typical:
      f1    STM32F10x medium density, bootloader 2.2, ID 0x0410, Erase 0x43,
            20 KiB RAM, pages of 1 KiB (2 KiB above 128 KiB), half words;
            page 20 ms, mass 40 ms, 52.5 us per half word; flash size
            register 0x1FFFF7E0, unique ID 0x1FFFF7E8; default 64 KiB
      f1xl  the same with ID 0x0430 (XL density) and 96 KiB RAM
      f0    STM32F07x, bootloader 3.1, ID 0x0448, Extended Erase 0x44, 16 KiB
            RAM, 2 KiB pages, half words; page 20 ms, mass 40 ms, 53.5 us;
            0x1FFFF7CC, 0x1FFFF7AC; default 128 KiB
      f4    STM32F405/407, bootloader 3.1, ID 0x0413, Extended Erase, 128 KiB
            RAM, sectors of 16, 16, 16, 16, 64, 128... KiB (250 ms, 550 ms,
            1 s each), mass erase 8 s per MiB, 16 us per word; 0x1FFF7A22,
            0x1FFF7A10; default 64 KiB (give 524288 or 1048576 for real parts)
      l4    STM32L43x, bootloader 3.1, ID 0x0435, Extended Erase, 48 KiB RAM,
            2 KiB pages, 8-byte double words with ECC; page 22.02 ms, mass
            22.13 ms, 81.69 us per double word; 0x1FFF75E0, 0x1FFF7590;
            default 256 KiB
      h7    STM32H743/753, bootloader 3.1, ID 0x0450, Extended Erase with bank
            codes, 128 KiB sectors in two banks, 32-byte flash words with ECC;
            sector 1 s, bank 8 s per MiB, 16 us per flash word; 0x1FF1E880,
            0x1FF1E800; default 2 MiB
      g0    STM32G0B1/C1, bootloader 3.3, ID 0x0467, Extended Erase with bank
            codes, lists Get Checksum (0xA1), 144 KiB RAM, 2 KiB pages in
            two banks, double words with ECC; page 22.02 ms, mass 22.13 ms,
            85 us; 0x1FFF75E0, 0x1FFF7590; default 512 KiB; refuses an
            Extended Erase of several pages when one is in bank 2, as its
            bootloader V9.2 does
    v3.x chips (all but f1, f1xl) refuse with NACK a flash write whose address
    or length N + 1 is not a multiple of 4, and 0x43. Where the flash has ECC
    a write that reaches a unit already programmed is refused; the chip pads
    the rest of a unit the host left out with 0xFF. The flash size register
    and the unique ID read with Read Memory; nothing else there does.
  --flash-size BYTES   flash at 0x08000000, whole KiB; default: the family's
  --page-size BYTES    erase page; default the family's layout above
  --uid HEX24          the chip's 96-bit unique ID, 24 hex digits in address
                       order; default: derived from the link path, so chips on
                       different links differ
  --boot-lines SPEC    the board wires the adapter's modem lines to NRST and
                       BOOT0: SPEC is dtr=reset,rts=boot0 (or rts=reset,
                       dtr=boot0), plus invert-dtr / invert-rts for the other
                       polarity. Not inverted, an asserted line holds NRST low
                       or pulls BOOT0 high. The chip starts in its application
                       (every byte ignored); releasing the reset with BOOT0
                       high starts the bootloader, with BOOT0 low the
                       application. The lines come from the test shim
                       libquorvel_modemshim.so (LD_PRELOAD in the host), which
                       carries TIOCMSET/TIOCMBIS/TIOCMBIC on the pty to the
                       simulator; a pty has no modem lines of its own
  --adapter-latency MS a USB adapter between chip and host, as an FTDI chip:
                       the chip's bytes are held until MS ms after the first
                       of them, or until 62 are held (a full USB packet),
                       unless the host asked its port for low latency
                       (ASYNC_LOW_LATENCY through TIOCSSERIAL, carried by the
                       shim libquorvel_modemshim.so as the modem lines are).
                       0 (the default): no adapter
  --loader-hang-after N
                       a program started by Go in RAM (the RAM loader, run on
                       the emulated core of the f1, f4, l4 and g0 families) stops
                       answering for good after N bytes from the host
  --no-timing          no line or chip timing: answers leave at once (fast tests)
  --baud N             the line's rate until a host sets its own (default
                       115200); every byte takes 11 bit times (8E1) each way
                       at the rate the host's side of the pty is set to. The
                       chip's automatic rate: the sync's 0x7F sets its USART
                       divider, clock / rate rounded and at least 16, from the
                       family's internal oscillator (f0, f1, f1xl 8 MHz; f4,
                       l4, g0 16 MHz; h7 64 MHz); a host more than 2.5 % off
                       the chip's rate gets garbled bytes, never an ACK, and
                       so does a host that changes its rate before the chip is
                       reset. The rate holds until the next reset
  --erase-ms N         global (mass) or bank erase time; default the family's
  --page-erase-ms N    erase time of every page or sector; default the family's
  --reset-ms N         reset time after readout (un)protect and write
                       (un)protect, default 30; the chip is deaf meanwhile
  --duration SEC       exit after SEC seconds (default: run until SIGINT/SIGTERM)
  --protected          start with readout protection set
  --write-protect N,N  start with these sectors write-protected (Write Protect's codes:
                       f1 a WRP bit of 4 pages, f4 and h7 a sector, g0 and l4
                       a page; g0's bank 2 pages from 256)
  --crc-fixed          the CRC unit ignores Get Checksum's polynomial and initial value
  --reset-on-close     the chip resets (back into the bootloader, not
                       synchronised) whenever the last host closes the port,
                       as a new board on the fixture would be
  --fault SPEC         a fault to show; may be repeated:
      nack:STAGE[:N]      NACK instead of ACK at the Nth use of the command
      silence:STAGE[:N]   no answer there; the chip waits for a new command
      stray[:STAGE[:N]]   a stray byte 0x00 just before that ACK (default sync)
      late-erase:MS       the global erase takes MS ms (also with --no-timing)
      flip:BLOCK          one bit flipped in the BLOCKth read-back block
      short:BLOCK[:K]     the BLOCKth read-back block carries only K bytes
                          (default: one less than asked)
      hangup:K            the cable is pulled after K bytes from the host: the
                          pseudo-terminal closes and the link goes
      dead                the chip never answers
      stuck:OFFSET[:V]    the flash byte at OFFSET (from 0x08000000) holds V
                          (default 0) from the start and through every erase
      old:OFFSET[:V]      the flash byte at OFFSET holds V (default 0) from
                          the start until its page is erased: old data
    STAGE is sync, a command (get, get_version, get_id, read, go, write,
    erase, extended_erase, write_protect, write_unprotect, readout_protect,
    readout_unprotect, get_checksum, or its code as 0xNN), or one of its
    later frames: read.addr, read.len, go.addr, write.addr, write.data,
    erase.code, extended_erase.code, write_protect.data,
    write_unprotect.done, readout_protect.done, readout_unprotect.done (the
    second ACK), get_checksum.addr, get_checksum.size, get_checksum.poly,
    get_checksum.init.
    N counts the uses of the command from 1 (default 1).
  --stats FILE         JSON statistics, written at exit and each time the last
                       host closes the port
  --dump FILE          the flash, raw, at exit
  --trace FILE         a readable trace of every frame, with times
  --expect IMAGE       the statistics say whether the flash equals IMAGE at
                       0x08000000 with the rest erased (0xFF)
  -h, --help           this text

Protocol: before sync every byte but 0x7F is ignored; 0x7F gets ACK (0x79).
Once synchronised a command byte must be followed by its complement or it
gets NACK (0x1F), a lone 0x7F too. Addresses need their XOR checksum and must
lie in flash or free RAM; Write Memory needs its checksum and takes at most
256 bytes; Read Memory sends exactly the bytes asked for. Programming can only
clear bits: a write over flash that is not erased stores the AND and is
counted. Under readout protection Read, Write, Go, Erase, Write (Un)protect
and Readout Protect are refused. Readout Protect answers ACK, ACK, then resets;
Readout Unprotect answers ACK, erases all, ACK, then resets. Go answers ACK,
ACK, and the chip is silent from then on. Extended Erase takes a page list,
FFFF (mass) and, on h7 and g0, FFFE / FFFD (bank 1 / bank 2: each half).
Get Checksum (g0): A1 5E, then address, size in 32-bit words, polynomial,
initial value, each 4 bytes MSB first with their XOR and each ACKed; then
ACK, the CRC (4 bytes, MSB first) and its XOR. The CRC is the STM32 CRC
unit's over little-endian words, MSB first, no final XOR.
With timing, answers leave no earlier than the frame could have arrived,
paced at the line rate, handed to the host a millisecond's worth at a time
(a USB frame) with an answer's last byte on time; erasing and programming
take the family's times;
bytes that arrive while the chip is busy (working or sending) are lost.

Statistics keys: bytes_from_host, bytes_to_host, frames (command -> count),
nacks, resets, overwrites (bytes), physical_min_us (line time of all bytes both
ways plus chip times), session_us (first byte received to last byte sent),
wall_us, flash_equals_expected (true/false/null), go_address (number/null),
protected, and: family, pid ("0x0413"), uid (24 hex digits), flash_size,
timing, baud (the host's rate last seen), locked_baud (the chip's since its
sync, 0 when none), lost_while_busy, ignored, read_blocks, blocks_written (Write
Memory blocks taken into flash), erase_calls (each erase carried out:
{"what": "pages"|"mass"|"bank1"|"bank2", "pages": [numbers]}), boot_lines
(SPEC or null), line_changes, started_application and entered_bootloader
(resets released with BOOT0 low / high), in_application, chip_us, line_idle_us (the line silent between an answer and
the host's next byte: the host's turnaround), host_opens, host_closes,
hung_up, adapter_latency_ms, low_latency (the host asks for it now),
low_latency_requests, late_us_mean and late_us_max (how late the last byte of each answer
left against the model), faults.
)";
}
