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

std::string CFlashStation::Setting(const char* pszKey) const
{
    return m_pProfile ? m_pProfile->GetProfileString("setup", pszKey, "") : std::string();
}

std::string CFlashStation::Product(const CFlashArguments& args) const
{
    return args.strProduct.empty() ? Setting("product") : args.strProduct;
}

bool CFlashStation::OpenSerials(const CFlashArguments& args, std::string& strError)
{
    std::string strAddress = Setting("serial");
    std::string strFormat = Setting("serialformat");
    if (!args.strSerial.empty()) {
        const size_t nComma = args.strSerial.find(',');
        strAddress = args.strSerial.substr(0, nComma);
        strFormat = nComma == std::string::npos ? "" : args.strSerial.substr(nComma + 1);
    }
    if (strAddress.empty() && args.reserveSerials.value_or(0) > 0) {
        strError = "--reserve-serials keeps numbers for a serial, and none is written (--serial, or serial= in"
                   " the --ini file's [setup])";
        return false;
    }
    if (strAddress.empty())
        return true;
    m_serial = MakeSerialRequest(strAddress, strFormat, Product(args), strError);
    if (m_serial)
        m_pSerials = OpenSerialSource(args.strRecordPath, args.strJournalPath, strError);
    return m_serial && m_pSerials && TopUpBlock(args, strError);
}

// The block is topped up before the first board: a server that goes away later leaves it full.
bool CFlashStation::TopUpBlock(const CFlashArguments& args, std::string& strError)
{
    const std::string strSetting = Setting("serialreserve");
    std::optional<int> nCount = args.reserveSerials;
    if (!nCount && !strSetting.empty()) {
        nCount = ParseReserveCount(strSetting);
        if (!nCount) {
            strError = "serialreserve= wants a count from 0 to " + std::to_string(MAX_RESERVED_SERIALS) + ", not \"" +
                       strSetting + "\"";
            return false;
        }
    }
    if (nCount.value_or(0) > 0)
        m_block = TopUpSerials(*m_pSerials, m_serial->strProduct, *nCount, m_strBlockWhy);
    return true;
}
