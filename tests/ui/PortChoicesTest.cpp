// The devices after COM1..COM9: what each entry shows, what is stored for it,
// and a stored device that is absent.
#include "ui/PortChoices.h"

#include <gtest/gtest.h>

namespace {

const CPortInfo FTDI{"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "0403:6001",
                     "A50285BI", "FT232R USB UART", 16u};
const CPortInfo ONBOARD{"/dev/ttyS0", "", "", "", "", std::nullopt};
const CPortInfo WINDOWS_USB{"COM3", "", "0403:6001", "A50285BI", "USB Serial Port (COM3)", std::nullopt};
const CPortInfo PTY{"/dev/pts/4", "/tmp/sim/com1", "", "", "pseudo-terminal", std::nullopt};

struct CEntryCase
{
    CPortInfo port;
    const char* pszLabel;
    const char* pszName;
};

}  // namespace

TEST(PortChoicesTest, EachDeviceShowsItsDeviceAndDescriptionAndIsStoredByItsStableName)
{
    const CEntryCase cases[] = {
        {FTDI, "/dev/ttyUSB0 (FT232R USB UART)", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {ONBOARD, "/dev/ttyS0", "/dev/ttyS0"},
        {WINDOWS_USB, "USB Serial Port (COM3)", "COM3"},
        {PTY, "/dev/pts/4 (pseudo-terminal)", "/tmp/sim/com1"},
    };
    for (const CEntryCase& c : cases) {
        CPortChoices choices;
        choices.Refresh({c.port}, "");
        ASSERT_EQ(choices.Count(), 1u) << c.pszLabel;
        EXPECT_EQ(choices.Label(0), c.pszLabel);
        EXPECT_EQ(choices.Name(0), c.pszName);
    }
}

TEST(PortChoicesTest, ChosenDeviceIsFoundByItsStoredNameOrItsDevice)
{
    CPortChoices choices;
    for (const char* pszChosen : {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "/dev/ttyUSB0"}) {
        choices.Refresh({ONBOARD, FTDI}, pszChosen);
        EXPECT_EQ(choices.Count(), 2u) << pszChosen;
        EXPECT_EQ(choices.Find(pszChosen), 1u) << pszChosen;
    }
    EXPECT_EQ(choices.Find("/dev/ttyUSB1"), std::nullopt);
}

TEST(PortChoicesTest, AbsentChosenDeviceStaysListedLastAsAbsent)
{
    CPortChoices choices;
    choices.Refresh({ONBOARD}, "/dev/serial/by-id/usb-gone");
    ASSERT_EQ(choices.Count(), 2u);
    EXPECT_EQ(choices.Label(1), "/dev/serial/by-id/usb-gone (연결 안 됨)");
    EXPECT_EQ(choices.Name(1), "/dev/serial/by-id/usb-gone");
    EXPECT_EQ(choices.Find("/dev/serial/by-id/usb-gone"), 1u);

    choices.Refresh({}, "");
    EXPECT_EQ(choices.Count(), 0u) << "nothing chosen, nothing kept";
}

// The closed box is narrow: its tip shows the whole of what was chosen.
TEST(PortChoicesTest, TheTipShowsTheChosenPortWhole)
{
    CPortChoices choices;
    choices.Refresh({ONBOARD, FTDI, PTY, WINDOWS_USB}, "");
    CPortMap portMap;
    portMap.Set("COM4", "/dev/ttyACM0");
    const struct
    {
        std::string strChosen;
        int nComPort;
        std::string strTip;
    } cases[] = {
        {"/dev/pts/4", 2, "/dev/pts/4 (pseudo-terminal)"},
        {"/tmp/sim/com1", 2, "/dev/pts/4 (pseudo-terminal)"},
        {FTDI.strStableName, 1, "/dev/ttyUSB0 (FT232R USB UART)"},
        {"COM3", 1, "USB Serial Port (COM3)"},
        {"/dev/serial/by-id/usb-gone", 1, "/dev/serial/by-id/usb-gone"},
        {"", 4, "COM4 (/dev/ttyACM0)"},
#ifdef _WIN32
        {"", 12, "COM12"},
#else
        {"", 12, "COM12 (/dev/ttyS11)"},
#endif
        {"", 0, ""},
        {"", 257, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choices.Tip(c.strChosen, c.nComPort, portMap), c.strTip) << c.strChosen << " COM" << c.nComPort;
}

// Both windows select the port in use the same way: COM1..COM9 by place, a
// device after them (absent ones too), a COM number beyond 9 shown as none.
TEST(PortChoicesTest, TheEntryOfThePortInUse)
{
    CPortChoices choices;
    choices.Refresh({ONBOARD, FTDI}, "/dev/ttyACM7");
    const struct
    {
        const char* pszChosen;
        int nComPort;
        int nIndex;
    } cases[] = {
        {"", 1, 0},
        {"", 9, 8},
        {"", 12, -1},
        {"", 0, -1},
        {"/dev/ttyS0", 3, 9},
        {"/dev/ttyUSB0", 3, 10},
        {"/dev/ttyACM7", 3, 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choices.ListIndex(c.pszChosen, c.nComPort), c.nIndex) << c.pszChosen << " COM" << c.nComPort;
}
