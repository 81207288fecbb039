// Serial devices from sysfs: a tty with a device behind it is a port, except
// the ttyS placeholders that the 8250 driver keeps without hardware. USB
// details come from the USB device above the tty's interface.
#include "link/PortList.h"

#include "link/AdapterLatency.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace fs = std::filesystem;

namespace
{
constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;
constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;
constexpr int USB_DEVICE_DEPTH = 4;     // tty -> port -> interface -> device at most

// Every look at the file system goes through the error_code overloads: an odd
// entry (a link loop, a name too long, a folder we may not search) is skipped,
// never thrown at the caller.
bool Exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error) && !error;
}

// The entries of a folder; those after an entry that cannot be read are lost.
std::vector<fs::directory_entry> EntriesOf(const std::string& strFolder)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(strFolder, error); !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back(*it);
    return entries;
}

std::string ReadLine(const fs::path& path)
{
    std::string strLine;
    std::ifstream file(path);
    std::getline(file, strLine);
    return strLine;
}

std::string Canonical(const std::string& strPath)
{
    std::error_code error;
    fs::path path = fs::weakly_canonical(strPath, error);
    return error ? strPath : path.string();
}

// Resolved device -> link, for every link in the folder.
std::map<std::string, std::string> LinksIn(const std::string& strFolder)
{
    std::map<std::string, std::string> links;
    std::error_code error;
    for (const fs::directory_entry& entry : EntriesOf(strFolder))
        if (entry.is_symlink(error))
            links.emplace(Canonical(entry.path().string()), entry.path().string());
    return links;
}

// "ttyUSB10" sorts as ("ttyUSB", 10).
std::tuple<std::string, long, std::string> SortKey(const std::string& strDevice)
{
    size_t nDigits = strDevice.find_last_not_of("0123456789") + 1;
    long nNumber = nDigits < strDevice.size() ? std::strtol(strDevice.c_str() + nDigits, nullptr, 10) : -1;
    return {strDevice.substr(0, nDigits), nNumber, strDevice};
}

std::string JoinDescription(const std::string& strMaker, const std::string& strProduct)
{
    if (strMaker.empty() || strProduct.rfind(strMaker, 0) == 0)
        return strProduct;
    return strProduct.empty() ? strMaker : strMaker + " " + strProduct;
}

void AddUsbDetails(const fs::path& device, CPortInfo& info)
{
    std::error_code error;
    fs::path folder = fs::canonical(device, error);
    for (int i = 0; !error && i < USB_DEVICE_DEPTH && folder.has_parent_path(); ++i, folder = folder.parent_path()) {
        if (!Exists(folder / "idVendor"))
            continue;
        info.strVendorProduct = ReadLine(folder / "idVendor") + ":" + ReadLine(folder / "idProduct");
        info.strSerial = ReadLine(folder / "serial");
        info.strDescription = JoinDescription(ReadLine(folder / "manufacturer"), ReadLine(folder / "product"));
        return;
    }
}

// The driver of the device, or of the hardware above it where the kernel's
// serial core puts its own port and controller devices in between.
std::string DriverName(const fs::path& device)
{
    std::error_code error;
    fs::path folder = fs::canonical(device, error);
    for (int i = 0; !error && i < USB_DEVICE_DEPTH; ++i, folder = folder.parent_path()) {
        fs::path driver = fs::read_symlink(folder / "driver", error);
        if (error)
            return "";
        if (driver.string().find("/serial-base/") == std::string::npos)
            return driver.filename().string();
    }
    return "";
}

bool IsPlaceholder(const std::string& strName, const fs::path& tty)
{
    return strName.rfind("ttyS", 0) == 0 && ReadLine(tty / "type") == "0";
}

CPortInfo ExtraDevice(const std::string& strPath)
{
    CPortInfo info;
    info.strDevice = Canonical(strPath);
    if (info.strDevice != strPath)
        info.strStableName = strPath;
    struct stat st;
    if (stat(info.strDevice.c_str(), &st) == 0 && major(st.st_rdev) >= PTY_SLAVE_MAJOR_FIRST &&
        major(st.st_rdev) <= PTY_SLAVE_MAJOR_LAST)
        info.strDescription = "pseudo-terminal";
    return info;
}

std::vector<std::string> ExtraDevicesFromEnvironment()
{
    std::vector<std::string> devices;
    const char* pszList = std::getenv("QUORVEL_EXTRA_PORTS");
    std::string strList = pszList ? pszList : "";
    for (size_t nStart = 0; nStart <= strList.size();) {
        size_t nEnd = std::min(strList.find(':', nStart), strList.size());
        if (nEnd > nStart)
            devices.push_back(strList.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return devices;
}
}

std::vector<CPortInfo> ListSerialPorts(const CPortScanRoots& roots)
{
    std::map<std::string, std::string> byId = LinksIn(roots.strById);
    std::map<std::string, std::string> byPath = LinksIn(roots.strByPath);
    std::vector<CPortInfo> ports;
    for (const fs::directory_entry& entry : EntriesOf(roots.strSysClassTty)) {
        std::string strName = entry.path().filename().string();
        fs::path device = entry.path() / "device";
        if (!Exists(device) || IsPlaceholder(strName, entry.path()))
            continue;
        CPortInfo info;
        info.strDevice = roots.strDev + "/" + strName;
        std::string strReal = Canonical(info.strDevice);
        info.strStableName = byId.count(strReal) ? byId[strReal] : byPath.count(strReal) ? byPath[strReal] : "";
        AddUsbDetails(device, info);
        if (info.strDescription.empty())
            info.strDescription = DriverName(device);
        info.latencyMs = ReadLatencyTimer(strName, roots.strUsbSerial);
        ports.push_back(info);
    }
    for (const std::string& strExtra : roots.extraDevices) {
        CPortInfo info = ExtraDevice(strExtra);
        bool bListed = std::any_of(ports.begin(), ports.end(), [&](const CPortInfo& p) { return p.strDevice == info.strDevice; });
        if (Exists(info.strDevice) && !bListed)
            ports.push_back(info);
    }
    std::sort(ports.begin(), ports.end(),
              [](const CPortInfo& a, const CPortInfo& b) { return SortKey(a.strDevice) < SortKey(b.strDevice); });
    return ports;
}

std::vector<CPortInfo> ListSerialPorts()
{
    CPortScanRoots roots;
    roots.extraDevices = ExtraDevicesFromEnvironment();
    return ListSerialPorts(roots);
}
