// The port lister on a sysfs and /dev tree made by the test: USB adapters
// with their details and stable names, an on-board UART, the ttyS
// placeholders and virtual terminals left out, extra devices such as a
// pseudo-terminal, and the order. The adapter's latency timer from sysfs.
#include "PtyPair.h"
#include "link/AdapterLatency.h"
#include "link/PortList.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
class CFakeSystem : public testing::Test
{
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/quorvel-ports-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_root = szTemplate;
        m_roots.strSysClassTty = (m_root / "sys/class/tty").string();
        m_roots.strDev = (m_root / "dev").string();
        m_roots.strById = (m_root / "dev/serial/by-id").string();
        m_roots.strByPath = (m_root / "dev/serial/by-path").string();
        m_roots.strUsbSerial = (m_root / "sys/bus/usb-serial/devices").string();
        fs::create_directories(m_roots.strSysClassTty);
        fs::create_directories(m_roots.strById);
        fs::create_directories(m_roots.strByPath);
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void WriteFile(const fs::path& path, const std::string& strText)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << strText << "\n";
    }

    // A tty whose device sits at devices/<strDevicePath>, and its node in dev/.
    fs::path AddTty(const std::string& strName, const std::string& strDevicePath)
    {
        fs::path device = m_root / "sys/devices" / strDevicePath;
        fs::create_directories(device);
        fs::path tty = m_root / "sys/class/tty" / strName;
        fs::create_directories(tty);
        fs::create_directory_symlink(device, tty / "device");
        WriteFile(m_root / "dev" / strName, "");
        return device;
    }

    void AddUsbDevice(const std::string& strUsbPath, const std::string& strVendor, const std::string& strProduct,
                      const std::string& strSerial, const std::string& strMaker, const std::string& strName)
    {
        fs::path usb = m_root / "sys/devices" / strUsbPath;
        WriteFile(usb / "idVendor", strVendor);
        WriteFile(usb / "idProduct", strProduct);
        if (!strSerial.empty())
            WriteFile(usb / "serial", strSerial);
        WriteFile(usb / "manufacturer", strMaker);
        WriteFile(usb / "product", strName);
    }

    void AddDriver(const std::string& strDevicePath, const std::string& strDriver)
    {
        fs::create_directories(m_root / "sys/bus" / strDriver);
        fs::create_directory_symlink(m_root / "sys/bus" / strDriver, m_root / "sys/devices" / strDevicePath / "driver");
    }

    void AddLink(const std::string& strFolder, const std::string& strLink, const std::string& strTarget)
    {
        fs::create_symlink("../../" + strTarget, m_root / "dev/serial" / strFolder / strLink);
    }

    std::string Dev(const std::string& strName) const { return (m_root / "dev" / strName).string(); }

    fs::path m_root;
    CPortScanRoots m_roots;
};

TEST_F(CFakeSystem, UsbAdaptersOnBoardUartAndNothingElse)
{
    // An FTDI adapter (ttyUSB: port folder under the interface) and an ST
    // virtual COM port (ttyACM: right under the interface).
    AddTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0");
    AddUsbDevice("usb1/1-1", "0403", "6001", "A10K3XYZ", "FTDI", "FT232R USB UART");
    AddLink("by-id", "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0", "ttyUSB0");
    AddLink("by-path", "pci-0000:00:14.0-usb-0:1:1.0-port0", "ttyUSB0");
    // Its driver (ftdi_sio) shows the latency timer; the ST port's shows none.
    WriteFile(m_root / "sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "16");
    AddTty("ttyACM0", "usb1/1-2/1-2:1.0");
    AddUsbDevice("usb1/1-2", "0483", "5740", "", "STMicroelectronics", "STMicroelectronics Virtual COM Port");
    // No by-id name: the by-path name stands in.
    AddLink("by-path", "pci-0000:00:14.0-usb-0:2:1.0", "ttyACM0");
    // An on-board UART with its driver; a ttyS with hardware; a placeholder
    // ttyS (type 0); a virtual terminal without a device.
    AddTty("ttyAMA0", "platform/fe201000.serial");
    AddDriver("platform/fe201000.serial", "amba/drivers/uart-pl011");
    // The serial core's port and controller stand between ttyS0 and its hardware.
    AddTty("ttyS0", "pnp/00:05/00:05:0/00:05:0.0");
    AddDriver("pnp/00:05/00:05:0/00:05:0.0", "serial-base/drivers/port");
    AddDriver("pnp/00:05/00:05:0", "serial-base/drivers/ctrl");
    AddDriver("pnp/00:05", "pnp/drivers/serial");
    WriteFile(m_root / "sys/class/tty/ttyS0/type", "4");
    AddTty("ttyS1", "platform/serial8250");
    WriteFile(m_root / "sys/class/tty/ttyS1/type", "0");
    fs::create_directories(m_root / "sys/class/tty/tty1");

    std::vector<CPortInfo> ports = ListSerialPorts(m_roots);
    std::vector<CPortInfo> expected = {
        {Dev("ttyACM0"), Dev("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"), "0483:5740", "",
         "STMicroelectronics Virtual COM Port", std::nullopt},
        {Dev("ttyAMA0"), "", "", "", "uart-pl011", std::nullopt},
        {Dev("ttyS0"), "", "", "", "serial", std::nullopt},
        {Dev("ttyUSB0"), Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"), "0403:6001", "A10K3XYZ",
         "FTDI FT232R USB UART", 16u},
    };
    EXPECT_EQ(ports, expected);
}

TEST_F(CFakeSystem, NumbersSortByValue)
{
    for (const char* pszName : {"ttyUSB10", "ttyUSB2", "ttyACM1", "ttyUSB0"})
        AddTty(pszName, std::string("usb/") + pszName);
    std::vector<std::string> devices;
    for (const CPortInfo& port : ListSerialPorts(m_roots))
        devices.push_back(port.strDevice);
    EXPECT_EQ(devices, (std::vector<std::string>{Dev("ttyACM1"), Dev("ttyUSB0"), Dev("ttyUSB2"), Dev("ttyUSB10")}));
}

TEST_F(CFakeSystem, NoTtyFolderMeansNoPorts)
{
    m_roots.strSysClassTty = (m_root / "missing").string();
    m_roots.strById = (m_root / "missing-too").string();
    EXPECT_TRUE(ListSerialPorts(m_roots).empty());
}

// A pseudo-terminal has no device in sysfs: it is listed when named as an
// extra device, by the path it was named by (a link) or its own; a missing
// one is not listed.
TEST_F(CFakeSystem, ExtraDevicesSuchAsAPseudoTerminal)
{
    CPtyPair pty;
    fs::path link = m_root / "quorvel-com1";
    fs::create_symlink(pty.SlavePath(), link);
    m_roots.extraDevices = {link.string(), (m_root / "unplugged").string()};
    EXPECT_EQ(ListSerialPorts(m_roots), (std::vector<CPortInfo>{{pty.SlavePath(), link.string(), "", "", "pseudo-terminal", std::nullopt}}));

    m_roots.extraDevices = {pty.SlavePath()};
    EXPECT_EQ(ListSerialPorts(m_roots), (std::vector<CPortInfo>{{pty.SlavePath(), "", "", "", "pseudo-terminal", std::nullopt}}));
}

// Odd entries among the extra devices and in the tree are skipped; the
// lister never throws them at the window or --list-ports.
TEST_F(CFakeSystem, OddEntriesAreSkipped)
{
    CPtyPair pty;
    const std::string strLongName(300, 'x');
    std::string strLongPath = m_root.string();
    while (strLongPath.size() <= 4096)
        strLongPath += "/" + std::string(200, 'y');
    fs::create_symlink(m_root / "loop-b", m_root / "loop-a");
    fs::create_symlink(m_root / "loop-a", m_root / "loop-b");
    struct
    {
        const char* pszWhat;
        std::string strEntry;
    } cases[] = {
        {"a link loop", (m_root / "loop-a").string()},
        {"below a link loop", (m_root / "loop-a/tty").string()},
        {"a name over 255 characters", (m_root / strLongName).string()},
        {"below a name over 255 characters", (m_root / strLongName / "tty").string()},
        {"a path over 4095 characters", strLongPath},
        {"a relative name", "no-such-tty"},
    };
    for (const auto& odd : cases) {
        m_roots.extraDevices = {odd.strEntry, pty.SlavePath()};
        std::vector<CPortInfo> ports;
        EXPECT_NO_THROW(ports = ListSerialPorts(m_roots)) << odd.pszWhat;
        EXPECT_EQ(ports, (std::vector<CPortInfo>{{pty.SlavePath(), "", "", "", "pseudo-terminal", {}}})) << odd.pszWhat;
    }
}

TEST_F(CFakeSystem, OddTreeEntriesAreSkipped)
{
    AddTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0");
    // A tty whose device link loops, and a stable name that loops.
    fs::create_directories(m_root / "sys/class/tty/ttyUSB1");
    fs::create_symlink(m_root / "sys/class/tty/ttyUSB1/device", m_root / "sys/class/tty/ttyUSB1/device");
    fs::create_symlink("loop", m_root / "dev/serial/by-id/loop");
    // The USB device above ttyUSB0 has a looping idVendor.
    fs::create_symlink("idVendor", m_root / "sys/devices/usb1/1-1/idVendor");
    std::vector<CPortInfo> ports;
    EXPECT_NO_THROW(ports = ListSerialPorts(m_roots));
    EXPECT_EQ(ports, (std::vector<CPortInfo>{{Dev("ttyUSB0"), "", "", "", "", {}}}));
}

// A device inside a folder the user may not search. Tests run as root, who
// searches any folder: the listing then runs in a child that becomes nobody.
TEST_F(CFakeSystem, ExtraDeviceInAFolderTheUserMayNotSearch)
{
    CPtyPair pty;
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const fs::path locked = m_root / "locked";
    fs::create_directories(locked);
    WriteFile(locked / "ttyX", "");
    fs::permissions(locked, fs::perms::none);
    const passwd* pNobody = getpwnam("nobody");
    const uid_t nUid = pNobody ? pNobody->pw_uid : 0;
    const gid_t nGid = pNobody ? pNobody->pw_gid : 0;
    m_roots.extraDevices = {(locked / "ttyX").string(), pty.SlavePath()};

    enum { LISTED = 0, WRONG = 1, THREW = 2, SEARCHABLE = 3 };
    const pid_t nPid = fork();
    if (nPid == 0) {
        if (geteuid() == 0 && pNobody && (setgroups(0, nullptr) != 0 || setgid(nGid) != 0 || setuid(nUid) != 0))
            _exit(SEARCHABLE);
        if (access(locked.c_str(), X_OK) == 0)
            _exit(SEARCHABLE);
        try {
            std::vector<CPortInfo> expected = {{pty.SlavePath(), "", "", "", "pseudo-terminal", {}}};
            _exit(ListSerialPorts(m_roots) == expected ? LISTED : WRONG);
        } catch (...) {
            _exit(THREW);
        }
    }
    ASSERT_GT(nPid, 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(nPid, &nStatus, 0), nPid);
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(nStatus)) << "signal " << WTERMSIG(nStatus);
    if (WEXITSTATUS(nStatus) == SEARCHABLE)
        GTEST_SKIP() << "the folder can be searched: needs a user other than root (or root and the user nobody)";
    EXPECT_EQ(WEXITSTATUS(nStatus), LISTED);
}

TEST(PortList, ExtraDevicesComeFromTheEnvironment)
{
    CPtyPair pty;
    setenv("QUORVEL_EXTRA_PORTS", (":/nonexistent-quorvel:" + pty.SlavePath()).c_str(), 1);
    std::vector<CPortInfo> ports = ListSerialPorts();
    unsetenv("QUORVEL_EXTRA_PORTS");
    size_t nFound = 0;
    for (const CPortInfo& port : ports) {
        EXPECT_NE(port.strDevice, "/nonexistent-quorvel");
        nFound += port.strDevice == pty.SlavePath();
    }
    EXPECT_EQ(nFound, 1u);
}

// The FTDI driver's timer as sysfs shows it (1 once low latency is asked
// for), found from a device path, a link to it, or its name; nothing where
// the driver has no such file or the file holds no number.
TEST_F(CFakeSystem, TheLatencyTimerComesFromTheUsbSerialFolder)
{
    const fs::path timers = m_root / "sys/bus/usb-serial/devices";
    WriteFile(timers / "ttyUSB0/latency_timer", "16");
    WriteFile(timers / "ttyUSB1/latency_timer", "1");
    WriteFile(timers / "ttyUSB2/latency_timer", "fast");
    fs::create_directories(timers / "ttyUSB3");
    WriteFile(m_root / "dev/ttyUSB0", "");
    fs::create_symlink(m_root / "dev/ttyUSB0", m_root / "adapter");
    const struct
    {
        std::string strDevice;
        std::optional<uint32_t> expected;
    } cases[] = {
        {Dev("ttyUSB0"), 16u}, {(m_root / "adapter").string(), 16u}, {"ttyUSB1", 1u},
        {"ttyUSB2", std::nullopt}, {"ttyUSB3", std::nullopt}, {Dev("ttyACM0"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadLatencyTimer(c.strDevice, timers.string()), c.expected) << c.strDevice;
}
}
