#include "cli/FlashStation.h"

#include "store/PortSettings.h"
#include "store/SerialStore.h"

// Without --ini nothing is read or written: the count starts at 0 and is not stored.
CFlashStation::CFlashStation(const CFlashArguments& args)
{
    if (!args.strIniPath.empty()) {
        m_pProfile = std::make_unique<CProfileStore>(args.strIniPath);
        m_pProfileCounter = std::make_unique<CProfileCounter>(*m_pProfile);
        m_pProfileCounter->Reload();
        AddPortDevices(*m_pProfile, m_ports);
        m_nBaud = ParseBaud(m_pProfile->GetProfileString("setup", "baud", "")).value_or(DEFAULT_BAUD);
        m_bLoader = m_pProfile->GetProfileInt("setup", "loader", 0) != 0;
    }
    for (const auto& [strCom, strDevice] : args.portMap)
        m_ports.Set(strCom, strDevice);
}

bool CFlashStation::OpenSerials(const CFlashArguments& args, std::string& strError)
{
    const auto setting = [this](const char* pszKey) {
        return m_pProfile ? m_pProfile->GetProfileString("setup", pszKey, "") : std::string();
    };
    std::string strAddress = setting("serial");
    std::string strFormat = setting("serialformat");
    if (!args.strSerial.empty()) {
        const size_t nComma = args.strSerial.find(',');
        strAddress = args.strSerial.substr(0, nComma);
        strFormat = nComma == std::string::npos ? "" : args.strSerial.substr(nComma + 1);
    }
    if (strAddress.empty())
        return true;
    m_serial = MakeSerialRequest(strAddress, strFormat, args.strProduct.empty() ? setting("product") : args.strProduct,
                                 strError);
    if (m_serial)
        m_pSerials = OpenSerialSource(args.strRecordPath, args.strJournalPath, strError);
    return m_serial && m_pSerials;
}
