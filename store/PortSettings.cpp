#include "store/PortSettings.h"

void AddPortDevices(const CProfileStore& profile, CPortMap& map)
{
    for (const auto& [strName, strDevice] : profile.GetProfileSection("ports"))
        if (!strDevice.empty())
            map.Set(strName, strDevice);
}
