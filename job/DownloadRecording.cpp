// The record of a run: the chip's unique ID (read only when the run is
// recorded, so an unrecorded run sends the chip nothing new), and the row
// kept before the run reports its end.
#include "job/DownloadJob.h"

#include "image/ImageCode.h"
#include "image/Sha256.h"
#include "job/StationName.h"
#include "link/PortName.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr uint32_t UID_LEN = 12;
// L0/L1: the third word of the unique ID lies 0x14 after the first.
constexpr uint32_t UID_SPLIT_OFFSET = 0x14;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t nDays, int& nYear, unsigned& nMonth, unsigned& nDay)
{
    nDays += 719468;
    const int64_t nEra = (nDays >= 0 ? nDays : nDays - 146096) / 146097;
    const unsigned nDoe = static_cast<unsigned>(nDays - nEra * 146097);
    const unsigned nYoe = (nDoe - nDoe / 1460 + nDoe / 36524 - nDoe / 146096) / 365;
    const unsigned nDoy = nDoe - (365 * nYoe + nYoe / 4 - nYoe / 100);
    const unsigned nMp = (5 * nDoy + 2) / 153;
    nDay = nDoy - (153 * nMp + 2) / 5 + 1;
    nMonth = nMp < 10 ? nMp + 3 : nMp - 9;
    nYear = static_cast<int>(nYoe + nEra * 400) + (nMonth <= 2);
}

std::string OptionsText(const CDownloadRequest& request)
{
    std::string strOptions;
    for (auto [bSet, pszName] : {std::pair{request.bVerify, "verify"}, std::pair{request.bProtect, "protect"},
                                 std::pair{request.bRunTarget, "run"}, std::pair{request.bUnlock, "unlock"}}) {
        if (bSet)
            strOptions += (strOptions.empty() ? "" : ",") + std::string(pszName);
    }
    return strOptions;
}

std::string Hex(const uint8_t* pData, uint32_t nLen)
{
    std::string strHex;
    for (uint32_t i = 0; i < nLen; ++i) {
        char sz[3];
        std::snprintf(sz, sizeof sz, "%02x", pData[i]);
        strHex += sz;
    }
    return strHex;
}

}  // namespace

std::string FormatRowTime(const CCalendarTime& time)
{
    const int64_t nDays = (time.nSeconds >= 0 ? time.nSeconds : time.nSeconds - 86399) / 86400;
    const int64_t nSecondOfDay = time.nSeconds - nDays * 86400;
    int nYear;
    unsigned nMonth, nDay;
    CivilFromDays(nDays, nYear, nMonth, nDay);
    char szTime[40];
    std::snprintf(szTime, sizeof szTime, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", nYear, nMonth, nDay,
                  static_cast<unsigned>(nSecondOfDay / 3600), static_cast<unsigned>(nSecondOfDay / 60 % 60),
                  static_cast<unsigned>(nSecondOfDay % 60), static_cast<unsigned>(time.nMillis));
    return szTime;
}

// After identification: the unique ID at the device table's address.
void CDownloadJob::ReadUniqueIdForRecord(CBootloaderProtocol& protocol)
{
    const CChipFacts& chip = m_run.chip;
    if (m_pRecord && chip.Known())
        m_run.strChipUid = ReadUniqueId(protocol, chip.pDevice->nUniqueIdAddress, chip.pDevice->bUniqueIdSplit);
}

// Nothing when the chip refuses the read (readout protection on).
std::optional<std::string> CDownloadJob::ReadUniqueId(CBootloaderProtocol& protocol, uint32_t nAddress, bool bSplit)
{
    uint8_t uid[UID_LEN];
    const uint32_t nFirst = bSplit ? 8 : UID_LEN;
    if (!protocol.ReadMemory(nAddress, uid, nFirst).Ok())
        return std::nullopt;
    if (bSplit && !protocol.ReadMemory(nAddress + UID_SPLIT_OFFSET, uid + 8, 4).Ok())
        return std::nullopt;
    return Hex(uid, UID_LEN);
}

void CDownloadJob::RecordRefusal(CDownloadRequest request)
{
    if (!m_pRecord || m_bBusy.load())
        return;
    const std::string strText = m_run.strText;
    m_request = std::move(request);
    m_startedAt = SystemCalendarTime();
    m_run = CDownloadOutcome{};
    m_run.bRefused = true;
    m_run.strText = strText;
    RecordRun();
    PublishOutcome();
}

void CDownloadJob::RecordRun()
{
    if (!m_pRecord)
        return;
    std::string strError;
    if (!m_pRecord->Add(MakeRow(), strError))
        m_run.strRecordError = strError.empty() ? "not recorded" : strError;
}

CDownloadRow CDownloadJob::MakeRow() const
{
    CDownloadRow row;
    row.strStartedAt = FormatRowTime(m_startedAt);
    row.strStation = StationName();
    row.strPort = m_request.strPort;
    row.strDevice = PortDevicePath(m_request.strPort);
    if (m_run.chip.bIdentified)
        row.wChipId = m_run.chip.wProductId;
    if (m_run.chip.Known())
        row.strChipName = m_run.chip.pDevice->pszName;
    row.strChipUid = m_run.strChipUid;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(m_request.strPath, error);
    row.strImagePath = error ? m_request.strPath : absolute.string();
    if (m_image.Size() > 0) {
        char szCode[8];
        std::snprintf(szCode, sizeof szCode, "%04X", ImageCode16(m_image.Data(), static_cast<int32_t>(m_image.Size())));
        row.nImageSize = m_image.Size();
        row.strImageCode = szCode;
        row.strImageSha256 = CSha256::HexDigest(m_image.Data(), m_image.Size());
    }
    row.strOptions = OptionsText(m_request);
    row.strOutcome = m_run.bSuccess ? "success" : m_run.bRefused ? "refused" : "failure";
    row.strMessage = m_run.strText;
    row.nDurationMs = m_run.nMillis;
    if (m_run.nBaud)
        row.nBaud = m_run.nBaud;
    return row;
}
