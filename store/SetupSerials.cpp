#include "store/SetupSerials.h"

#include "store/SerialStore.h"

namespace {

constexpr const char* SETUP = "setup";

}  // namespace

bool CSetupSerials::AddTo(const CProfileStore& profile, CDownloadRequest& request, std::string& strError)
{
    const std::string strAddress = profile.GetProfileString(SETUP, "serial");
    if (strAddress.empty())
        return true;
    request.serial = MakeSerialRequest(strAddress, profile.GetProfileString(SETUP, "serialformat"),
                                       profile.GetProfileString(SETUP, "product"), strError);
    const std::string strReserve = profile.GetProfileString(SETUP, "serialreserve");
    const std::optional<int> nReserve = strReserve.empty() ? 0 : ParseReserveCount(strReserve);
    if (!nReserve) {
        strError = "serialreserve= wants a count from 0 to " + std::to_string(MAX_RESERVED_SERIALS);
        request.serial.reset();
    }
    if (!request.serial)
        return false;
    if (m_pSource)
        return true;
    m_pSource = OpenSerialSource(profile.GetProfileString(SETUP, "record"), profile.GetProfileString(SETUP, "journal"),
                                 strError);
    // A plant's server tops the station's block up once, as it opens; one away is no refusal.
    std::string strIgnored;
    if (m_pSource && *nReserve > 0)
        TopUpSerials(*m_pSource, request.serial->strProduct, *nReserve, strIgnored);
    return m_pSource != nullptr;
}
