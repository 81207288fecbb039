#include "link/PortName.h"

#include <gtest/gtest.h>

namespace
{
class CPortNames : public testing::Test
{
protected:
    CPortNames()
    {
        ClearPortDevices();
        SetPortDevice("com3", "/dev/ttyUSB0");
        SetPortDevice("COM4", "/dev/ttyACM0");
        SetPortDevice("COM4", "");              // taken away again
        SetPortDevice("ttyUSB1", "/dev/ttyUSB1");  // not a COM name: ignored
    }
    ~CPortNames() override { ClearPortDevices(); }
};

TEST_F(CPortNames, MapsEachName)
{
    const struct
    {
        const char* pszName;
        const char* pszDevice;
    } cases[] = {
        {"/dev/ttyUSB7", "/dev/ttyUSB7"},   // a path goes unchanged
        {"/dev/pts/3", "/dev/pts/3"},
        {"COM3", "/dev/ttyUSB0"},           // mapped, whatever the case
        {"Com3", "/dev/ttyUSB0"},
        {"COM03", "/dev/ttyUSB0"},
        {"COM1", "/dev/ttyS0"},             // unmapped: the n-th platform port
        {"COM4", "/dev/ttyS3"},
        {"COM9", "/dev/ttyS8"},
        {"com12", "/dev/ttyS11"},
        {"COM0", "COM0"},                   // no such port: left for the open to refuse
        {"COM", "COM"},
        {"COMX", "COMX"},
        {"COM3X", "COM3X"},
        {"COM99999999999", "COM99999999999"},
        {"ttyUSB1", "ttyUSB1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortDevicePath(c.pszName), c.pszDevice) << c.pszName;
}

TEST_F(CPortNames, ClearForgetsEveryMapping)
{
    ClearPortDevices();
    EXPECT_EQ(PortDevicePath("COM3"), "/dev/ttyS2");
}
}
