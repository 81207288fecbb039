// What a download is asked to do: which file, through which port, with
// which options. Handed to the job by value.
#pragma once

#include "link/BaudRate.h"
#include "link/BootLinePlan.h"
#include "job/SerialRequest.h"

#include <cstdint>
#include <optional>
#include <string>

struct CDownloadRequest
{
    std::string strPath;        // the image file, as loaded by CDownloadJob::LoadImage
    std::string strPort;        // as the operator named it: "COMn" or a device path
    std::string strDevice;      // the device that name opens, resolved once by whoever asks
    bool bVerify = true;
    bool bProtect = true;
    bool bRunTarget = false;
    bool bUnlock = false;
    // Erase the whole flash, not only the image's pages, on a chip that
    // erases by page (Extended Erase); a global erase is whole anyway.
    bool bEraseAll = false;
    // The option bytes: read them and refuse an image over write-protected
    // sectors (unset: where the bootloader is 3.0 or later; a 2.x chip is
    // sent what it always was); remove write protection first; protect the
    // image's sectors after the verify; G0/C0: let BOOT0 select the
    // bootloader (nBOOT_SEL clear).
    std::optional<bool> checkProtection;
    bool bUnprotectWrite = false;
    bool bProtectWrite = false;
    bool bBootFromPin = false;
    // Empty: the operator puts the chip into its bootloader by hand.
    CBootLinePlan bootLines;
    // The line's rate; AUTO_BAUD: the ladder, fastest first (with boot lines).
    uint32_t nBaud = DEFAULT_BAUD;
    // A serial number written after the image; none: the image alone.
    std::optional<CSerialRequest> serial;
    // Erase and write through the RAM loader where the chip's line has one and
    // the boot lines can reset it afterwards; the bootloader path otherwise.
    bool bLoader = false;
    // Data that packs smaller goes to the loader packed (base/Lz4Block).
    bool bLoaderPack = true;
    // The fastest rate the loader is asked for (an adapter's most).
    uint32_t nLoaderMaxBaud = 3000000;

    // What the run opens: the device, or the name itself when none was resolved.
    const std::string& Device() const { return strDevice.empty() ? strPort : strDevice; }
};
