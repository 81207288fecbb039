// The settings file's section "ports": the device behind each COM name. The
// window and quorvel-flash --ini both take it through here.
#pragma once

#include "store/ProfileStore.h"
#include "link/PortMap.h"

// Every "COMn=device" of the section, by the COM name rule of link/PortName.h,
// added to map; other keys, and entries without a device, map nothing.
void AddPortDevices(const CProfileStore& profile, CPortMap& map);
