#include "link/PortMap.h"
#include "link/PortName.h"

#include <gtest/gtest.h>

namespace
{
class CPortNames : public testing::Test
{
protected:
    CPortNames()
    {
        m_map.Set("com3", "/dev/ttyUSB0");
        m_map.Set("COM4", "/dev/ttyACM0");
        m_map.Set("COM4", "");              // taken away again
        m_map.Set("ttyUSB1", "/dev/ttyUSB1");  // not a COM name: ignored
    }

    CPortMap m_map;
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
        {"COM1", "/dev/ttyS0"},             // unmapped: the n-th platform port
        {"COM4", "/dev/ttyS3"},
        {"COM9", "/dev/ttyS8"},
        {"com12", "/dev/ttyS11"},
        {"COM256", "/dev/ttyS255"},
        {"COM0", "COM0"},                   // no such port: left for the open to refuse
        {"COM03", "COM03"},                 // a leading zero names no port
        {"COM257", "COM257"},               // beyond COM256
        {"COM", "COM"},
        {"COMX", "COMX"},
        {"COM3X", "COM3X"},
        {"COM99999999999", "COM99999999999"},
        {"ttyUSB1", "ttyUSB1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_map.Resolve(c.pszName), c.pszDevice) << c.pszName;
}

TEST(PortName, ComNumberIsOneTo256WithoutALeadingZero)
{
    const struct
    {
        const char* pszName;
        int nNumber;        // 0: not a COM name
    } cases[] = {
        {"COM1", 1}, {"com9", 9}, {"cOm10", 10}, {"COM256", 256}, {"COM257", 0}, {"COM0", 0}, {"COM09", 0},
        {"COM1000", 0}, {"COM", 0}, {"COM+1", 0}, {"COM1 ", 0}, {"XCOM1", 0}, {"CO", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComPortNumber(c.pszName).value_or(0), c.nNumber) << c.pszName;
        EXPECT_EQ(PortNumber(c.pszName), c.nNumber) << c.pszName;
    }
}

TEST_F(CPortNames, AnEmptyMapOpensEachNameWhereTheSystemHasIt)
{
    EXPECT_EQ(CPortMap().Resolve("COM3"), "/dev/ttyS2");
    EXPECT_EQ(DefaultPortDevice("COM3"), "/dev/ttyS2");
    EXPECT_EQ(DefaultPortDevice("/dev/ttyUSB0"), "/dev/ttyUSB0");
}
}
