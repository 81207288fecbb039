// How a download ended, for whoever asked for it.
#pragma once

#include "chip/ChipFacts.h"
#include "job/ProtectionState.h"
#include "link/PortError.h"

#include <cstdint>
#include <optional>
#include <string>

struct CDownloadOutcome
{
    bool bSuccess = false;
    std::string strText;        // the last status text: the failure's, or the success's
    bool bCountLost = false;    // a success the settings file could not count
    int nCount = 0;             // the count after this run's success: the one stored, or the last known
    std::string strReason;      // why the failure came, when more is known than strText says
    EPortError ePortError = EPortError::None;   // why the port could not be opened
    uint32_t nWritten = 0;      // bytes written and acknowledged
    uint32_t nVerified = 0;     // bytes read back equal
    uint32_t nMillis = 0;       // from the start of the run to its end
    uint32_t nBaud = 0;         // the line's rate last used; 0 when the port was not opened
    CChipFacts chip;            // what the chip said of itself; bIdentified false when it said nothing
    CProtectionState protection;    // what the option bytes said, where they were read
    std::optional<std::string> strChipUid;  // 24 hex digits, read for the record; none when not read
    bool bByLoader = false;     // the RAM loader erased and wrote the flash (else the bootloader)
    bool bRefused = false;      // ended before anything was sent to the chip
    bool bInterrupted = false;  // stopped by Interrupt before its end
    std::string strRecordError; // the record could not keep the run's row
    std::optional<uint32_t> nSerial;    // the serial written into the chip and read back equal
    std::string strSerialText;  // as the operator reads it; "" without one
};
