// Port names: the window and the run speak of "COM1".."COM9"; the device
// behind each comes from the settings file's section "ports".
#pragma once

#include <string>

// Where "COMn" is opened from now on (e.g. "COM3" -> "/dev/ttyUSB0").
void SetPortDevice(const std::string& strComName, const std::string& strDevice);
void ClearPortDevices();

// A name that begins with "/" is returned unchanged; "COMn" gives its mapped
// device, else /dev/ttyS(n-1); anything else is returned unchanged.
std::string PortDevicePath(const std::string& strName);

// The decimal number at the start of the text after the first three
// characters ("COM12" gives 12); 0 when there is none.
int PortNumber(const char* pszName);
