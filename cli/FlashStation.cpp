#include "cli/FlashStation.h"

#include "store/PortSettings.h"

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
