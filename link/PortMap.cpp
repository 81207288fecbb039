#include "link/PortMap.h"

#include "link/PortName.h"

void CPortMap::Set(const std::string& strComName, const std::string& strDevice)
{
    const std::optional<int> nNumber = ComPortNumber(strComName);
    if (!nNumber)
        return;
    if (strDevice.empty())
        m_devices.erase(*nNumber);
    else
        m_devices[*nNumber] = strDevice;
}

std::string CPortMap::Resolve(const std::string& strName) const
{
    if (const std::optional<int> nNumber = ComPortNumber(strName)) {
        auto it = m_devices.find(*nNumber);
        if (it != m_devices.end())
            return it->second;
    }
    return DefaultPortDevice(strName);
}
