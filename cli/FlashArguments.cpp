#include "cli/FlashArguments.h"

#include "store/RecordStore.h"
#include "store/SerialStore.h"
#include "link/BaudRate.h"
#include "link/PortName.h"

#include <algorithm>

const char* const g_pszFlashUsage =
    "Usage: quorvel-flash [OPTIONS] IMAGE PORT [PORT...]\n"
    "       quorvel-flash --report FILE|URI\n"
    "       quorvel-flash --return-serials --record URI [--journal FILE] [--product NAME]\n"
    "Writes IMAGE into an STM32's flash through its system-memory bootloader on PORT\n"
    "(COM1..COM256, or a device path such as /dev/ttyUSB0); with several ports, into\n"
    "every chip at once. IMAGE is an Intel HEX or Motorola S-record file (S19/S28/S37),\n"
    "told by its content and written at the addresses it gives, or else a binary,\n"
    "written from the start of the flash; at most 1 MiB either way.\n"
    "\n"
    "Options (defaults as in the window):\n"
    "  --verify, --no-verify     read every block back and compare it (on)\n"
    "  --protect, --no-protect   set readout protection after programming (off)\n"
    "  --unlock, --no-unlock     remove readout protection before programming (off)\n"
    "  --run, --no-run           start the program on the chip when done (off)\n"
    "  --check-protection        read the option bytes after identifying the chip, show the\n"
    "                            readout protection level and write-protected sectors (also\n"
    "                            in --json), and refuse before any erase an image over\n"
    "                            write-protected sectors (default: bootloader 3.0 and later;\n"
    "                            a 2.x chip after a refused erase or a mismatch; the three\n"
    "                            below imply it)\n"
    "  --unprotect-write         remove write protection first (Write Unprotect), then\n"
    "                            re-synchronise and read the option bytes back\n"
    "  --protect-write           after the verify, write-protect exactly the image's sectors\n"
    "                            and read the option bytes back\n"
    "  --boot-from-pin           G0/C0: clear nBOOT_SEL, G4: set nSWBOOT0, so that BOOT0 keeps\n"
    "                            selecting the bootloader once the flash holds a program (the\n"
    "                            whole option area rewritten, the chip reset, re-synchronised,\n"
    "                            read back); RDP level 2 and boot locks are never written\n"
    "  --erase=pages|all         on a chip that erases by page or sector (Extended Erase):\n"
    "                            only those the image covers (pages, the default), or the\n"
    "                            whole flash (all); a chip with a global erase erases all\n"
    "  --loader, --no-loader     erase and write through a small program loaded into the\n"
    "                            chip's RAM, at up to 3000000 bps, then verify through the\n"
    "                            bootloader; needs --boot-lines or --enter-seq, only for\n"
    "                            STM32F10x medium and XL density and F405/407, tested on\n"
    "                            simulated chips only; anything else, or a loader that\n"
    "                            fails, takes the bootloader path (default: loader= in\n"
    "                            the --ini file's [setup], else off)\n"
    "  --loader-pack, --no-loader-pack  send the loader each 4 KiB that packs smaller\n"
    "                            (LZ4's block format) packed, to be unpacked on the chip (on)\n"
    "  --loader-baud N           the fastest rate the loader is asked for, for an adapter\n"
    "                            that stops below 3000000: it takes the steps 3000000,\n"
    "                            2000000, 1000000 up to N (115200 to 3000000; 3000000)\n"
    "  --map COMn=DEVICE         open DEVICE for COMn, n from 1 to 256 (else /dev/ttyS<n-1>)\n"
    "  --ini FILE                count the download in FILE (section setup, key count)\n"
    "                            and take its [ports] section as --map entries\n"
    "  --boot-lines WIRING       reset the chip into its bootloader through the adapter's\n"
    "                            DTR and RTS before the download, and with --run into its\n"
    "                            program after it: dtr=reset,rts=boot0 (or rts=reset,\n"
    "                            dtr=boot0), plus invert-dtr, invert-rts for a line that\n"
    "                            reads the other way round\n"
    "  --enter-seq STEPS         line steps that enter the bootloader instead, e.g.\n"
    "                            rts=1,dtr=1,wait=50,dtr=0,wait=100 (1 asserts a line)\n"
    "  --exit-seq STEPS          line steps that start the program instead of Go; needs\n"
    "                            --run (waits of a sequence add up to 10000 ms at most)\n"
    "  --baud N|auto             the line's rate (default: baud= in the --ini file's [setup],\n"
    "                            else 115200); the chip takes it from the first 0x7F and keeps\n"
    "                            it until reset. auto, with --boot-lines or --enter-seq: the\n"
    "                            fastest of 1000000, 921600, 500000, 460800, 230400, 115200\n"
    "                            the chip answers, resetting it between tries; without them\n"
    "                            auto tries 1000000 only\n"
    "  --serial ADDR[,FORMAT]    write a serial number of its own into each board's flash\n"
    "                            at ADDR (e.g. 0x0803F800), after the image is written and\n"
    "                            verified, and read it back; FORMAT is u32le (4 bytes,\n"
    "                            little-endian, the default) or a template with one\n"
    "                            fixed-width field such as KR%08u. Numbers come from the\n"
    "                            --record server, else a counter in the --record file or\n"
    "                            the journal; a chip that has one keeps it (default:\n"
    "                            serial= and serialformat= in the --ini file's [setup])\n"
    "  --product NAME            the product whose numbers the serial counts in (default:\n"
    "                            product= in the --ini file's [setup], else \"default\")\n"
    "  --reserve-serials=N       with a --record server: first top this station's block of\n"
    "                            the product's numbers up to N (0 to 10000), drawn from\n"
    "                            while the server is away (default: serialreserve= in the\n"
    "                            --ini file's [setup], else none); a server away is no error\n"
    "  --return-serials          give the block's unused numbers back to the --record\n"
    "                            server and exit: 0 given back, 1 the server did not answer\n"
    "  --json FILE               write a summary to FILE: outcome, exit status, last status\n"
    "                            text, image size and code, bytes written and verified\n"
    "                            (0 unless the download succeeded), time in ms, the chip;\n"
    "                            one entry per port under \"ports\"\n"
    "  --record FILE|URI         add a row for each download to the SQLite file FILE, or to\n"
    "                            the plant's PostgreSQL server at URI (postgresql://...),\n"
    "                            kept first in this station's journal and forwarded\n"
    "  --journal FILE            the journal in front of a server's record (default\n"
    "                            $XDG_DATA_HOME/quorvel/journal.db, ~/.local/share/...)\n"
    "  --report FILE|URI         print downloads per day and failures by text from the\n"
    "                            record FILE (read only; it must exist) or the server at URI\n"
    "  --list-ports              list the serial devices present and exit: device, stable\n"
    "                            name, USB vendor:product, serial number, description,\n"
    "                            the adapter's latency timer (FTDI)\n"
    "  -h, --help                show this text\n"
    "  -V, --version             show the version\n"
    "\n"
    "Exit status: 0 downloaded (on every port), 1 a download failed,\n"
    "2 an argument, the file or the image was refused (it does not fit the chip,\n"
    "  starts unaligned, is empty), or the --record file could not be opened,\n"
    "3 downloaded but the count could not be stored in the --ini file,\n"
    "4 downloaded but the --json summary could not be written,\n"
    "5 downloaded but the --record file could not keep its row,\n"
    "128 + the signal when SIGINT, SIGTERM, SIGHUP or SIGALRM stopped it (130, 143,\n"
    "  129, 142): every port stops at its next frame, the summary and the record say\n"
    "  \"interrupted\"; SIGUSR1 and SIGUSR2 are ignored.\n";

namespace {

struct CSwitch
{
    const char* pszOn;
    const char* pszOff;
    int CFlashArguments::*pFlag;
};

constexpr CSwitch g_switches[] = {
    {"--verify", "--no-verify", &CFlashArguments::bVerify},
    {"--protect", "--no-protect", &CFlashArguments::bProtect},
    {"--unlock", "--no-unlock", &CFlashArguments::bUnlock},
    {"--run", "--no-run", &CFlashArguments::bRunTarget},
    {"--check-protection", "--no-check-protection", &CFlashArguments::bCheckProtection},
    {"--unprotect-write", "--no-unprotect-write", &CFlashArguments::bUnprotectWrite},
    {"--protect-write", "--no-protect-write", &CFlashArguments::bProtectWrite},
    {"--boot-from-pin", "--no-boot-from-pin", &CFlashArguments::bBootFromPin},
    {"--loader", "--no-loader", &CFlashArguments::bLoader},
    {"--loader-pack", "--no-loader-pack", &CFlashArguments::bLoaderPack},
};

bool ApplySwitch(const std::string& strArg, CFlashArguments& args)
{
    for (const CSwitch& sw : g_switches) {
        if (strArg == sw.pszOn)
            args.*sw.pFlag = 1;
        else if (strArg == sw.pszOff)
            args.*sw.pFlag = 0;
        else
            continue;
        return true;
    }
    return false;
}

bool AddPortMapping(const std::string& strValue, CFlashArguments& args, std::string& strError)
{
    size_t nEq = strValue.find('=');
    std::optional<int> nPort = ComPortNumber(std::string_view(strValue).substr(0, nEq));
    if (nEq == std::string::npos || !nPort || nEq + 1 >= strValue.size()) {
        strError = "--map wants COMn=DEVICE (n from 1 to 256), not \"" + strValue + "\"";
        return false;
    }
    args.portMap.emplace_back("COM" + std::to_string(*nPort), strValue.substr(nEq + 1));
    return true;
}

bool TakeErase(const std::string& strValue, CFlashArguments& args, std::string& strError)
{
    if (strValue != "all" && strValue != "pages") {
        strError = "--erase wants all or pages, not \"" + strValue + "\"";
        return false;
    }
    args.bEraseAll = strValue == "all";
    return true;
}

bool TakeReserve(const std::string& strValue, CFlashArguments& args, std::string& strError)
{
    args.reserveSerials = ParseReserveCount(strValue);
    if (!args.reserveSerials)
        strError = "--reserve-serials wants a count from 0 to " + std::to_string(MAX_RESERVED_SERIALS) + ", not \"" +
                   strValue + "\"";
    return args.reserveSerials.has_value();
}

// Options that take a value, as "--name VALUE" or "--name=VALUE".
bool TakeValueOption(const std::string& strName, const std::string& strValue, CFlashArguments& args, std::string& strError)
{
    if (strValue.empty()) {
        strError = strName + " wants a value";
        return false;
    }
    if (strName == "--erase")
        return TakeErase(strValue, args, strError);
    if (strName == "--reserve-serials")
        return TakeReserve(strValue, args, strError);
    if (strName == "--baud") {
        args.baud = ParseBaud(strValue);
        if (!args.baud)
            strError = "--baud wants auto or a rate from 1200 to 4000000, not \"" + strValue + "\"";
        return args.baud.has_value();
    }
    if (strName == "--loader-baud") {
        std::optional<uint32_t> baud = ParseBaud(strValue);
        if (!baud || *baud == AUTO_BAUD || *baud < 115200 || *baud > 3000000) {
            strError = "--loader-baud wants a rate from 115200 to 3000000, not \"" + strValue + "\"";
            return false;
        }
        args.nLoaderMaxBaud = *baud;
        return true;
    }
    if (strName == "--json")
        args.strJsonPath = strValue;
    else if (strName == "--ini")
        args.strIniPath = strValue;
    else if (strName == "--record")
        args.strRecordPath = strValue;
    else if (strName == "--report")
        args.strReportPath = strValue;
    else if (strName == "--journal")
        args.strJournalPath = strValue;
    else if (strName == "--boot-lines")
        args.strBootLines = strValue;
    else if (strName == "--enter-seq")
        args.strEnterSteps = strValue;
    else if (strName == "--exit-seq")
        args.strExitSteps = strValue;
    else if (strName == "--serial")
        args.strSerial = strValue;
    else if (strName == "--product")
        args.strProduct = strValue;
    else
        return AddPortMapping(strValue, args, strError);
    return true;
}

bool IsValueOption(const std::string& strName)
{
    return strName == "--json" || strName == "--ini" || strName == "--map" || strName == "--erase" ||
           strName == "--record" || strName == "--report" || strName == "--journal" || strName == "--boot-lines" ||
           strName == "--enter-seq" || strName == "--exit-seq" || strName == "--baud" || strName == "--serial" ||
           strName == "--product" || strName == "--reserve-serials" || strName == "--loader-baud";
}

bool TakePorts(const std::vector<std::string>& names, CFlashArguments& args, std::string& strError)
{
    for (const std::string& strName : names) {
        std::string strPort = NormalisePortName(strName);
        if (strPort.empty()) {
            strError = "unknown port \"" + strName + "\" (COM1..COM256 or a device path)";
            return false;
        }
        if (std::find(args.ports.begin(), args.ports.end(), strPort) != args.ports.end()) {
            strError = "port " + strPort + " given twice";
            return false;
        }
        args.ports.push_back(strPort);
    }
    args.strPort = args.ports.front();
    return true;
}

bool MakeBootLinePlan(CFlashArguments& args, std::string& strError)
{
    static const char* const OPTIONS[] = {"", "--boot-lines: ", "--enter-seq: ", "--exit-seq: "};
    std::string strWhy;
    const int nRefused = args.bootLines.SetAll(args.strBootLines, args.strEnterSteps, args.strExitSteps, strWhy);
    if (nRefused)
        strError = OPTIONS[nRefused] + strWhy;
    // The exit sequence starts the program in place of Go: without --run it would never be used.
    if (!nRefused && !args.strExitSteps.empty() && !args.bRunTarget) {
        strError = "--exit-seq starts the program and needs --run";
        return false;
    }
    return nRefused == 0;
}

// A block is kept for the plant's server only; the command that gives it back takes nothing else.
bool CheckSerialBlock(const CFlashArguments& args, bool bPositional, std::string& strError)
{
    const char* const pszNeedsServer = " needs the plant's server as --record (postgresql://...)";
    if (args.bReturnSerials && (bPositional || !args.strReportPath.empty() || args.reserveSerials))
        strError = "--return-serials takes no image, port, --report or --reserve-serials";
    else if ((args.bReturnSerials || args.reserveSerials) && !IsCentralRecord(args.strRecordPath))
        strError = std::string(args.bReturnSerials ? "--return-serials" : "--reserve-serials") + pszNeedsServer;
    return strError.empty();
}

}  // namespace

std::string NormalisePortName(const std::string& strName)
{
    if (strName.find('/') != std::string::npos)
        return strName;
    std::optional<int> nPort = ComPortNumber(strName);
    return nPort ? "COM" + std::to_string(*nPort) : "";
}

EParseResult ParseFlashArguments(int argc, const char* const* argv, CFlashArguments& args, std::string& strError)
{
    std::vector<std::string> positional;
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
            positional.push_back(strArg);
            continue;
        }
        if (strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        if (strArg == "-h" || strArg == "--help")
            return EParseResult::Help;
        if (strArg == "-V" || strArg == "--version")
            return EParseResult::Version;
        if (strArg == "--list-ports")
            return EParseResult::ListPorts;
        if (strArg == "--return-serials") {
            args.bReturnSerials = 1;
            continue;
        }
        if (ApplySwitch(strArg, args))
            continue;
        size_t nEq = strArg.find('=');
        std::string strName = strArg.substr(0, nEq);
        if (!IsValueOption(strName)) {
            strError = "unknown option " + strArg;
            return EParseResult::Refused;
        }
        std::string strValue;
        if (nEq != std::string::npos)
            strValue = strArg.substr(nEq + 1);
        else if (i + 1 < argc)
            strValue = argv[++i];
        if (!TakeValueOption(strName, strValue, args, strError))
            return EParseResult::Refused;
    }
    if (!MakeBootLinePlan(args, strError) || !CheckSerialBlock(args, !positional.empty(), strError))
        return EParseResult::Refused;
    if (!args.strReportPath.empty() || args.bReturnSerials) {
        if (positional.empty())
            return EParseResult::Run;
        strError = "--report takes no image or port";
        return EParseResult::Refused;
    }
    if (positional.size() < 2) {
        strError = "the image file and the port are both needed";
        return EParseResult::Refused;
    }
    if (positional[0].empty()) {
        strError = "the image file name is empty";
        return EParseResult::Refused;
    }
    args.strImage = positional[0];
    return TakePorts({positional.begin() + 1, positional.end()}, args, strError) ? EParseResult::Run
                                                                                : EParseResult::Refused;
}
