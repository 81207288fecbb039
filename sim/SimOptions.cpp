#include "sim/SimOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
enum EOption
{
    OPT_LINK = 1000, OPT_FAMILY, OPT_FLASH_SIZE, OPT_PAGE_SIZE, OPT_NO_TIMING, OPT_BAUD, OPT_ERASE_MS,
    OPT_PAGE_ERASE_MS, OPT_RESET_MS, OPT_DURATION, OPT_PROTECTED, OPT_FAULT, OPT_STATS, OPT_DUMP, OPT_TRACE,
    OPT_EXPECT, OPT_RESET_ON_CLOSE, OPT_HELP,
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
    {"fault", required_argument, nullptr, OPT_FAULT},
    {"stats", required_argument, nullptr, OPT_STATS},
    {"dump", required_argument, nullptr, OPT_DUMP},
    {"trace", required_argument, nullptr, OPT_TRACE},
    {"expect", required_argument, nullptr, OPT_EXPECT},
    {"reset-on-close", no_argument, nullptr, OPT_RESET_ON_CLOSE},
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
    }
    strError = "unknown option (see --help)";
    return false;
}

// The flash must be whole pages, and a page list must be able to name them.
bool CheckLayout(const CSimOptions& options, std::string& strError)
{
    const CChipConfig& chip = options.chip;
    if (chip.nPageSize && chip.nFlashSize % chip.nPageSize) {
        strError = "--flash-size must be a multiple of --page-size";
        return false;
    }
    uint32_t nDefaultPage = chip.nFlashSize > 128 * 1024 ? 2048 : 1024;
    if (!chip.nPageSize && !chip.pFamily->bSectors && chip.nFlashSize % nDefaultPage) {
        strError = "--flash-size must be whole pages of 1 KiB (2 KiB above 128 KiB); or give --page-size";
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
  --family f1|f1xl|f4  f1 (default): bootloader 2.2, ID 0x0410, Erase 0x43,
                       20 KiB RAM; f1xl: the same with ID 0x0430 and 96 KiB
                       RAM, the XL-density part peers know as 1 MiB of flash
                       in 2 KiB pages; f4: bootloader 3.1, ID 0x0413, Extended
                       Erase 0x44 (0x43 is refused with NACK), 128 KiB RAM,
                       flash in sectors of 16, 16, 16, 16, 64, 128... KiB
  --flash-size BYTES   flash at 0x08000000, default 65536
  --page-size BYTES    erase page; default 1024, 2048 above 128 KiB (f1),
                       the sectors above (f4)
  --no-timing          no line or chip timing: answers leave at once (fast tests)
  --baud N             line rate of the timing model, default 115200; every
                       byte takes 11 bit times (8E1) in each direction
  --erase-ms N         global (mass) erase time, default 40
  --page-erase-ms N    erase time of one page or sector, default 20
  --reset-ms N         reset time after readout (un)protect and write
                       (un)protect, default 30; the chip is deaf meanwhile
  --duration SEC       exit after SEC seconds (default: run until SIGINT/SIGTERM)
  --protected          start with readout protection set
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
    STAGE is sync, a command (get, get_version, get_id, read, go, write,
    erase, extended_erase, write_protect, write_unprotect, readout_protect,
    readout_unprotect, or its code as 0xNN), or one of its later frames:
    read.addr, read.len, go.addr, write.addr, write.data, erase.code,
    extended_erase.code, write_protect.data, write_unprotect.done,
    readout_protect.done, readout_unprotect.done (the second ACK).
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
ACK, and the chip is silent from then on.
With timing, answers leave no earlier than the frame could have arrived,
paced at the line rate; erasing takes its time and programming 52.5 us per
half word; bytes that arrive while the chip is busy (working or sending) are
lost.

Statistics keys: bytes_from_host, bytes_to_host, frames (command -> count),
nacks, resets, overwrites (bytes), physical_min_us (line time of all bytes both
ways plus chip times), session_us (first byte received to last byte sent),
wall_us, flash_equals_expected (true/false/null), go_address (number/null),
protected, and: family, flash_size, timing, baud, lost_while_busy, ignored,
read_blocks, chip_us, line_idle_us (the line silent between an answer and
the host's next byte: the host's turnaround), host_opens, host_closes,
hung_up, late_us_mean and late_us_max (how late the last byte of each answer
left against the model), faults.
)";
}
