#include "store/PortSettings.h"

#include "IniFileHelpers.h"
#include "TestSupport.h"
#include "link/PortName.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class PortSettings : public testing::Test
{
protected:
    ~PortSettings() override { std::filesystem::remove_all(m_strDir); }

    std::string m_strDir = MakeTempDir("ports");
    std::string m_strPath = m_strDir + "/Quorvel.ini";
    CProfileStore m_store{m_strPath};
};

// The window and quorvel-flash --ini read the section through this one rule.
TEST_F(PortSettings, MapsEachComNameOfTheSectionAndNothingElse)
{
    WriteText(m_strPath, "[setup]\nport=3\n[ports]\ncom3=/dev/ttyUSB0\nCOM256=/dev/ttyACM1\nCOM257=/dev/x\n"
                         "COM04=/dev/x\nC/=/dev/x\nLPT1=/dev/x\nCOM2=\nCOM5=/dev/ttyUSB5\n");
    CPortMap map;
    AddPortDevices(m_store, map);

    const struct
    {
        const char* pszName;
        const char* pszDevice;
    } cases[] = {
        {"COM3", "/dev/ttyUSB0"},  {"COM256", "/dev/ttyACM1"}, {"COM5", "/dev/ttyUSB5"},
        {"COM2", "/dev/ttyS1"},    // an empty entry maps nothing
        {"COM4", "/dev/ttyS3"},    // COM04 is no COM name
        {"COM257", "COM257"},      {"LPT1", "LPT1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.Resolve(c.pszName), c.pszDevice) << c.pszName;
}

}  // namespace
