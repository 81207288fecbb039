#include "ui/PortChoices.h"

#include "link/PortName.h"

namespace {

// The device name is short and tells two like adapters apart; Windows'
// friendly names carry it already ("USB Serial Port (COM3)").
std::string LabelOf(const CPortInfo& port)
{
    if (port.strDescription.empty())
        return port.strDevice;
    if (port.strDescription.find(port.strDevice) != std::string::npos)
        return port.strDescription;
    return port.strDevice + " (" + port.strDescription + ")";
}

}  // namespace

void CPortChoices::Refresh(const std::vector<CPortInfo>& ports, const std::string& strChosen)
{
    m_entries.clear();
    for (const CPortInfo& port : ports) {
        const std::string& strName = port.strStableName.empty() ? port.strDevice : port.strStableName;
        m_entries.push_back({LabelOf(port), strName, port.strDevice});
    }
    if (!strChosen.empty() && !Find(strChosen))
        m_entries.push_back({strChosen + " (연결 안 됨)", strChosen, strChosen});
}

std::optional<size_t> CPortChoices::Find(const std::string& strName) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].strName == strName || m_entries[i].strDevice == strName)
            return i;
    return std::nullopt;
}

std::string CPortChoices::Tip(const std::string& strChosen, int nComPort, const CPortMap& portMap) const
{
    if (!strChosen.empty()) {
        const std::optional<size_t> nIndex = Find(strChosen);
        return nIndex ? Label(*nIndex) : strChosen;
    }
    const std::string strCom = "COM" + std::to_string(nComPort);
    if (!ComPortNumber(strCom))
        return "";
    const std::string strDevice = portMap.Resolve(strCom);
    return strDevice == strCom ? strCom : strCom + " (" + strDevice + ")";
}

int CPortChoices::ListIndex(const std::string& strChosen, int nComPort) const
{
    if (!strChosen.empty())
        return COM_ENTRIES + static_cast<int>(Find(strChosen).value_or(0));
    return nComPort >= 1 && nComPort <= COM_ENTRIES ? nComPort - 1 : -1;
}
