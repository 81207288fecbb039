#include "job/DownloadRows.h"

#include "image/ImageCode.h"
#include "image/Sha256.h"
#include "base/StationName.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

const char* const NOT_RECORDED_TEXT = "기록 저장 실패!";

namespace {

std::string OptionsText(const CDownloadRequest& request)
{
    std::string strOptions;
    for (auto [bSet, pszName] : {std::pair{request.bVerify, "verify"}, std::pair{request.bProtect, "protect"},
                                 std::pair{request.bRunTarget, "run"}, std::pair{request.bUnlock, "unlock"}}) {
        if (!bSet)
            continue;
        if (!strOptions.empty())
            strOptions += ',';
        strOptions += pszName;
    }
    return strOptions;
}

std::string AbsolutePath(const std::string& strPath)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(strPath, error);
    return error ? strPath : absolute.string();
}

const char* OutcomeName(const CDownloadOutcome& outcome)
{
    return outcome.bSuccess       ? "success"
           : outcome.bInterrupted ? "interrupted"
           : outcome.bRefused     ? "refused"
                                  : "failure";
}

}  // namespace

std::string FormatRowTime(const CCalendarTime& time)
{
    using namespace std::chrono;
    const sys_seconds at{seconds{time.nSeconds}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    char szTime[40];
    std::snprintf(szTime, sizeof szTime, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(clock.hours().count()), static_cast<unsigned>(clock.minutes().count()),
                  static_cast<unsigned>(clock.seconds().count()), static_cast<unsigned>(time.nMillis));
    return szTime;
}

CDownloadRow MakeDownloadRow(const CDownloadRequest& request, const CImageFile& image,
                             const CDownloadOutcome& outcome, const CCalendarTime& startedAt)
{
    CDownloadRow row;
    row.strStartedAt = FormatRowTime(startedAt);
    row.strStation = StationName();
    row.strPort = request.strPort;
    row.strDevice = request.strDevice;
    if (outcome.chip.bIdentified)
        row.wChipId = outcome.chip.wProductId;
    if (outcome.chip.Known())
        row.strChipName = outcome.chip.pDevice->pszName;
    row.strChipUid = outcome.strChipUid;
    row.strImagePath = AbsolutePath(request.strPath);
    if (image.Size() > 0) {
        char szCode[8];
        std::snprintf(szCode, sizeof szCode, "%04X", ImageCode16(image.Data(), static_cast<int32_t>(image.Size())));
        row.nImageSize = image.Size();
        row.strImageCode = szCode;
        row.strImageSha256 = CSha256::HexDigest(image.Data(), image.Size());
    }
    row.strOptions = OptionsText(request);
    row.strOutcome = OutcomeName(outcome);
    row.strMessage = outcome.strText;
    // A refused file is kept with the line its note names, as the operator saw it.
    if (outcome.bRefused && !outcome.strReason.empty()) {
        row.strMessage += ' ';
        row.strMessage += outcome.strReason;
    }
    row.nDurationMs = outcome.nMillis;
    if (outcome.nBaud)
        row.nBaud = outcome.nBaud;
    row.nSerial = outcome.nSerial;
    if (outcome.chip.bIdentified)
        row.strWrittenBy = outcome.bByLoader ? "loader" : "bootloader";
    return row;
}

void KeepDownloadRow(CDownloadRecord* pRecord, const CDownloadRequest& request, const CImageFile& image,
                     CDownloadOutcome& outcome, const CCalendarTime& startedAt)
{
    if (!pRecord)
        return;
    std::string strError;
    if (pRecord->Add(MakeDownloadRow(request, image, outcome, startedAt), strError))
        return;
    outcome.strRecordError = strError.empty() ? "not recorded" : strError;
    outcome.strText += (outcome.strText.empty() ? "" : " ") + std::string(NOT_RECORDED_TEXT);
}
