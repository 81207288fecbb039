// What one quorvel-flash invocation did, and its JSON form for pipelines.
#pragma once

#include "chip/ChipFacts.h"
#include "job/ProtectionState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CFlashSummary
{
    std::string strOutcome = "refused";     // "success", "failure" or "refused"
    int nExitStatus = 2;
    std::string strStatus;                  // the last status text shown
    std::string strReason;                  // why it failed, beyond the status text ("" when not known)
    std::string strPortError;               // "missing", "busy", "permission", "other"; "" when the port opened
    std::string strImage;
    bool bImageLoaded = false;
    uint32_t nImageSize = 0;
    uint16_t wCode = 0;
    uint32_t nImageAddress = 0;             // where the image's first byte goes
    std::string strPort;
    std::string strDevice;
    int bVerify = 1;
    int bProtect = 0;
    int bUnlock = 0;
    int bRunTarget = 0;
    int nProgress = 0;                      // the bar's last position
    uint32_t nTimeMs = 0;                   // from the request to the end of the run
    uint32_t nBaud = 0;                     // the line's rate last used; 0: the port was not opened
    bool bLoaderAsked = false;              // --loader: "loader" says whether the RAM loader programmed the chip
    bool bByLoader = false;
    std::string strElapsed;                 // what the elapsed-time field showed last
    bool bCounted = false;                  // counted in a settings file
    int32_t nCount = 0;
    CChipFacts chip;                        // bIdentified false: no chip answered
    std::optional<std::string> strChipUid;  // read for the record
    // A plant's record: whether the rows of this run reached its server, and how many wait in the journal.
    std::optional<bool> bForwarded;
    long long nRowsWaiting = 0;
    CProtectionState protection;            // bRead false: the option bytes were not read
    std::optional<uint32_t> nSerial;        // the serial written into the chip and read back
    std::string strSerialText;              // as the operator reads it
    // A gang run: one summary per port; the fields above then sum them up
    // (port, device and chip null, status the worst port's). Empty: this one port.
    std::vector<CFlashSummary> ports;
};

std::string FormatFlashSummary(const CFlashSummary& summary);
// Replaces the file whole; false, with the old file left as it was, when it cannot.
bool WriteFlashSummary(const std::string& strPath, const CFlashSummary& summary);
