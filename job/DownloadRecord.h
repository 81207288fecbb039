// Where downloads are recorded: one row each, kept before the run reports its
// end. A store of its own (a file on this station, a plant's server) sits
// behind this interface; the job only adds rows.
#pragma once

#include "job/DownloadRow.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What --report prints: per day, and the failures by their text.
struct CRecordReport
{
    struct CDay
    {
        std::string strDay;         // "2026-12-15", UTC
        int nDownloads = 0;
        int nSuccesses = 0;
        int nFailures = 0;
        int nRefused = 0;
        int nInterrupted = 0;       // stopped by the operator: neither success nor failure
    };
    std::vector<CDay> days;                                 // oldest first
    std::vector<std::pair<std::string, int>> failures;      // text, count; most frequent first (interruptions not)
    std::optional<long long> nWaiting;                      // this station's rows not forwarded yet; none: forwards nothing
};

class CDownloadRecord
{
public:
    virtual ~CDownloadRecord() = default;

    // Keeps row for good (committed); false with strError when it could not.
    // Safe to call from several workers at once.
    virtual bool Add(const CDownloadRow& row, std::string& strError) = 0;
    virtual bool Report(CRecordReport& report, std::string& strError) = 0;
    // Rows kept on this station that have not reached the plant's server yet;
    // none for a record that forwards nothing.
    // Quick (never waits for a row being added): the window asks each second.
    virtual std::optional<long long> RowsWaiting() { return std::nullopt; }
    // Forwards what waits now and says whether every row this object kept
    // has reached the plant's server (false too when one could not be
    // kept at all); none for a record that forwards nothing.
    virtual std::optional<bool> ForwardKept() { return std::nullopt; }
};
