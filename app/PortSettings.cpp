#include "app/PortSettings.h"

#include "link/PortName.h"

void ApplyPortDevices(const CProfileStore& profile)
{
    for (const auto& [strName, strDevice] : profile.GetProfileSection("ports"))
        if (!strDevice.empty())
            SetPortDevice(strName, strDevice);
}
