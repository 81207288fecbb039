#include "store/SerialStore.h"

#include "store/RecordStore.h"
#include "store/SerialFormat.h"
#include "base/StationName.h"

#ifdef QUORVEL_HAVE_SQLITE
#include "store/JournalSerials.h"
#endif
#ifdef QUORVEL_HAVE_POSTGRESQL
#include "store/CentralSerials.h"
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// A serial is one Write Memory block, padded to the chip's unit.
constexpr uint32_t MAX_SERIAL_BYTES = 64;

// The default journal's folder is made as the record's is.
[[maybe_unused]] std::string JournalPath(const std::string& strJournalPath)
{
    if (!strJournalPath.empty())
        return strJournalPath;
    const std::string strPath = DefaultJournalPath();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path(), error);
    return strPath;
}

}  // namespace

const char* const g_pszDefaultProduct = "default";

std::unique_ptr<CSerialSource> OpenSerialSource(const std::string& strRecordPath, const std::string& strJournalPath,
                                                std::string& strError)
{
#ifdef QUORVEL_HAVE_POSTGRESQL
    if (IsCentralRecord(strRecordPath))
        return CCentralSerials::Open(strRecordPath, JournalPath(strJournalPath), StationName(), strError);
#endif
#ifdef QUORVEL_HAVE_SQLITE
    if (!IsCentralRecord(strRecordPath))
        return CJournalSerials::Open(strRecordPath.empty() ? JournalPath(strJournalPath) : strRecordPath, strError);
#endif
    (void)strJournalPath;
    strError = IsCentralRecord(strRecordPath) ? "this build cannot reach a PostgreSQL record (no libpq)"
                                              : "this build keeps no serial numbers (no SQLite)";
    return nullptr;
}

std::optional<int> ParseReserveCount(const std::string& strText)
{
    const bool bDigits = !strText.empty() && strText.size() <= 5 &&
                         std::all_of(strText.begin(), strText.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int nCount = bDigits ? std::atoi(strText.c_str()) : -1;
    return nCount >= 0 && nCount <= MAX_RESERVED_SERIALS ? std::optional<int>(nCount) : std::nullopt;
}

std::optional<int> TopUpSerials(CSerialSource& source, const std::string& strProduct, int nCount,
                                std::string& strError)
{
#ifdef QUORVEL_HAVE_POSTGRESQL
    auto* pCentral = dynamic_cast<CCentralSerials*>(&source);
    if (!pCentral)
        return std::nullopt;
    std::string strIgnored;
    const int nHeld = pCentral->Reserved(strProduct, strError);
    if (nHeld >= 0 && nHeld < nCount)
        pCentral->Reserve(strProduct, nCount - nHeld, strError);
    // Counted again: what the server gave is in the journal, whatever failed after.
    return std::max(pCentral->Reserved(strProduct, strIgnored), 0);
#else
    (void)source, (void)strProduct, (void)nCount, (void)strError;
    return std::nullopt;
#endif
}

std::optional<int> ReturnReservedSerials(const std::string& strUri, const std::string& strJournalPath,
                                         const std::string& strProduct, std::string& strError)
{
#ifdef QUORVEL_HAVE_POSTGRESQL
    const std::unique_ptr<CCentralSerials> pCentral =
        CCentralSerials::Open(strUri, JournalPath(strJournalPath), StationName(), strError);
    int nReturned = 0;
    if (pCentral && pCentral->Sync(strError) &&
        pCentral->ReturnUnused(strProduct.empty() ? g_pszDefaultProduct : strProduct, strError, &nReturned))
        return nReturned;
#else
    (void)strUri, (void)strJournalPath, (void)strProduct;
    strError = "this build cannot reach a PostgreSQL record (no libpq)";
#endif
    return std::nullopt;
}

std::optional<CSerialRequest> MakeSerialRequest(const std::string& strAddress, const std::string& strFormat,
                                                const std::string& strProduct, std::string& strError)
{
    char* pEnd = nullptr;
    const unsigned long long nAddress = std::strtoull(strAddress.c_str(), &pEnd, 0);
    if (strAddress.empty() || strAddress[0] == '-' || *pEnd != '\0' || nAddress > 0xFFFFFFFFull) {
        strError = "a serial's address is a number such as 0x0803F800, not \"" + strAddress + "\"";
        return std::nullopt;
    }
    const std::optional<CSerialFormat> format = CSerialFormat::Parse(strFormat, strError);
    if (!format)
        return std::nullopt;
    if (format->Size() > MAX_SERIAL_BYTES) {
        strError = "a serial takes at most " + std::to_string(MAX_SERIAL_BYTES) + " bytes: " + strFormat;
        return std::nullopt;
    }
    CSerialRequest request;
    request.nAddress = static_cast<uint32_t>(nAddress);
    request.strProduct = strProduct.empty() ? g_pszDefaultProduct : strProduct;
    request.nSize = format->Size();
    request.encode = [format = *format](uint32_t nSerial, std::vector<uint8_t>& bytes, std::string& strWhy) {
        return format.Bytes(nSerial, bytes, strWhy);
    };
    request.text = [format = *format](uint32_t nSerial) { return format.Text(nSerial); };
    return request;
}
