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
    if (!request.serial)
        return false;
    if (!m_pSource)
        m_pSource = OpenSerialSource(profile.GetProfileString(SETUP, "record"),
                                     profile.GetProfileString(SETUP, "journal"), strError);
    return m_pSource != nullptr;
}
