// Start-up: the settings file beside the executable and the port mapping.
#include "WindowFixture.h"

#include "app/QuorvelApp.h"
#include "link/PortName.h"

#include <gtest/gtest.h>

class QuorvelAppTest : public CWindowFixture
{
};

TEST_F(QuorvelAppTest, SettingsFileLivesBesideTheExecutable)
{
    struct
    {
        const char* pszHelpPath;
        const char* pszAppDir;
        const char* pszIni;
    } const cases[] = {
        {"/opt/quorvel/bin/quorvel.HLP", "/opt/quorvel/bin", "/opt/quorvel/bin/Quorvel.ini"},
        {"/quorvel.HLP", "", "/Quorvel.ini"},
        {"/home/op/도구/quorvel.HLP", "/home/op/도구", "/home/op/도구/Quorvel.ini"},
        {"quorvel.HLP", ".", "./Quorvel.ini"},
    };
    for (const auto& c : cases) {
        CQuorvelApp app;
        app.m_strHelpFilePath = c.pszHelpPath;
        SetIniPath(app, "Quorvel.ini");
        EXPECT_EQ(g_strAppDir, c.pszAppDir);
        EXPECT_EQ(app.m_strProfileName, c.pszIni);
    }
}

TEST_F(QuorvelAppTest, PortsSectionMapsComNamesToDevices)
{
    WriteIni("[setup]\nport=3\n[ports]\ncom3=/dev/ttyUSB0\nCOM1=/tmp/sim-link\nCOM2=\n");
    ApplyPortDevices(m_profile);
    EXPECT_EQ(PortDevicePath("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath("COM1"), "/tmp/sim-link");
    EXPECT_EQ(PortDevicePath("COM2"), "/dev/ttyS1") << "an empty entry maps nothing";
}
