// Which device each "COMn" opens: the settings file's section "ports" as a
// value, handed to whoever turns a port name into a device.
#pragma once

#include <map>
#include <string>

class CPortMap
{
public:
    // From now on "COMn" opens strDevice (e.g. "COM3" -> "/dev/ttyUSB0"); an
    // empty device takes the mapping away; a name that is no COM name maps nothing.
    void Set(const std::string& strComName, const std::string& strDevice);
    // The mapped device of a COM name, else DefaultPortDevice's.
    std::string Resolve(const std::string& strName) const;

private:
    std::map<int, std::string> m_devices;
};
