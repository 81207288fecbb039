// One download as the record keeps it: where, which chip, which image, how it ended.
#pragma once

#include "job/Stopwatch.h"

#include <cstdint>
#include <optional>
#include <string>

struct CDownloadRow
{
    std::string strStartedAt;                   // UTC, ISO 8601 with milliseconds
    std::string strStation;                     // the host's name
    std::string strPort;                        // as asked: "COM3" or a device path
    std::string strDevice;                      // the device the port opened
    std::optional<uint16_t> wChipId;            // product ID, when Get ID answered
    std::optional<std::string> strChipName;     // the device table's name
    std::optional<std::string> strChipUid;      // 24 lowercase hex digits, address order
    std::string strImagePath;
    // Facts of the image; none when it was refused unread.
    std::optional<uint32_t> nImageSize;
    std::optional<std::string> strImageCode;    // "1A2B", as the window shows it
    std::optional<std::string> strImageSha256;  // 64 lowercase hex digits
    std::string strOptions;                     // "verify,protect,run,unlock", those set
    std::string strOutcome;                     // "success", "failure", "refused" or "interrupted"
    std::string strMessage;                     // the final status text
    uint32_t nDurationMs = 0;
    std::optional<uint32_t> nBaud;              // the line's rate last used; none when the port did not open
    std::string strToolVersion;                 // empty: the store fills in its own build's
    std::optional<uint32_t> nSerial;            // the number written into the chip, when one was
    std::optional<std::string> strWrittenBy;    // "loader" (the RAM loader) or "bootloader"; none before the chip answered
};

// "2026-12-15T08:30:05.123Z"
std::string FormatRowTime(const CCalendarTime& time);
