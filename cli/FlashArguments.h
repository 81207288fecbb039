// The command line of quorvel-flash: the image, the ports, the four options
// with the window's defaults, and where to report and count.
#pragma once

#include "link/BootLinePlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CFlashArguments
{
    std::string strImage;
    std::string strPort;                // "COMn" or a device path: the first of ports
    std::vector<std::string> ports;     // every port, each programmed at once
    int bVerify = 1;
    int bProtect = 0;
    int bUnlock = 0;
    int bRunTarget = 0;
    int bCheckProtection = -1;          // read the option bytes, refuse write-protected sectors; -1 by the chip
    int bUnprotectWrite = 0;
    int bProtectWrite = 0;
    int bBootFromPin = 0;               // G0/C0: nBOOT_SEL cleared so BOOT0 selects the bootloader
    int bEraseAll = 0;                  // --erase=all; default pages (what the image covers)
    int bLoader = -1;                   // --loader, --no-loader; -1: loader= in the --ini file's [setup], else off
    int bLoaderPack = 1;                // --loader-pack, --no-loader-pack: packed data to the loader
    uint32_t nLoaderMaxBaud = 3000000;  // --loader-baud: the fastest rate asked of the loader
    std::string strJsonPath;            // empty: no summary file
    std::string strIniPath;             // empty: no settings file is read or written
    std::string strRecordPath;          // empty: downloads are not recorded
    std::string strReportPath;          // set: print the summary of this record, download nothing
    std::string strJournalPath;         // a server's record: the station's journal; empty for the default
    std::vector<std::pair<std::string, std::string>> portMap;   // "COMn" -> device
    std::string strBootLines;           // --boot-lines, the board's wiring
    std::string strEnterSteps;          // --enter-seq
    std::string strExitSteps;           // --exit-seq
    CBootLinePlan bootLines;            // made from the three above
    std::optional<uint32_t> baud;       // --baud: a rate, or AUTO_BAUD; none: the settings' or 115200
    std::string strSerial;              // --serial ADDR[,FORMAT]; empty: serial= of the settings, else none
    std::string strProduct;             // --product; empty: product= of the settings, else the default
    std::optional<int> reserveSerials;  // --reserve-serials: the block to keep; none: serialreserve= of the settings
    int bReturnSerials = 0;             // give the block back to the --record server, download nothing
};

enum class EParseResult { Run, Help, Version, ListPorts, Refused };

// strError receives the reason of a refusal.
EParseResult ParseFlashArguments(int argc, const char* const* argv, CFlashArguments& args, std::string& strError);

// "com3" -> "COM3"; "" when the text is neither a COM name (ComPortNumber) nor a path.
std::string NormalisePortName(const std::string& strName);

extern const char* const g_pszFlashUsage;
