// Start-up: the settings file beside the executable and the port mapping.
#include "DialogDriver.h"
#include "WindowFixture.h"

#include "store/PortSettings.h"
#include "app/QuorvelApp.h"
#include "job/DownloadJob.h"
#include "link/PortName.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The application object with its start-up steps open to the test.
class CTestApp : public CQuorvelApp
{
public:
    using CQuorvelApp::InitInstance;
    CProfileStore& Profile() { return m_profile; }
};

// Closes the main window as an operator would once it is up: Escape, then Yes.
void CloseMainWindowWhenUp(std::shared_ptr<CBoxSeen>& pSeen)
{
    auto* pPoll = new QTimer;
    QObject::connect(pPoll, &QTimer::timeout, [pPoll, &pSeen] {
        auto* pWindow = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!pWindow || !pWindow->isActiveWindow())
            return;
        pPoll->stop();
        pPoll->deleteLater();
        pSeen = Answering(QMessageBox::Yes, [pWindow] { QTest::keyClick(pWindow, Qt::Key_Escape); });
    });
    pPoll->start(20);
}

}  // namespace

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
        EXPECT_EQ(SetIniPath(app, "Quorvel.ini"), c.pszAppDir);
        EXPECT_EQ(app.m_strProfileName, c.pszIni);
    }
}

TEST(UserIniPath, ConfigHomeThenHomeAndNeverARelativeFolder)
{
    const struct {
        const char* pszConfigHome;
        const char* pszHome;
        const char* pszExpected;
    } cases[] = {
        {"/home/op/.cfg", "/home/op", "/home/op/.cfg/quorvel/Quorvel.ini"},
        {nullptr, "/home/op", "/home/op/.config/quorvel/Quorvel.ini"},
        {"", "/home/op", "/home/op/.config/quorvel/Quorvel.ini"},
        {"cfg", "/home/op", "/home/op/.config/quorvel/Quorvel.ini"},
        {nullptr, "op", ""},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserIniPath(c.pszConfigHome, c.pszHome, "Quorvel.ini"), c.pszExpected)
            << (c.pszConfigHome ? c.pszConfigHome : "(none)") << ", " << (c.pszHome ? c.pszHome : "(none)");
}

TEST_F(QuorvelAppTest, PortsSectionMapsComNamesToDevices)
{
    WriteIni("[setup]\nport=3\n[ports]\ncom3=/dev/ttyUSB0\nCOM1=/tmp/sim-link\nCOM2=\n");
    CPortMap map;
    AddPortDevices(m_profile, map);
    EXPECT_EQ(map.Resolve("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(map.Resolve("COM1"), "/tmp/sim-link");
    EXPECT_EQ(map.Resolve("COM2"), "/dev/ttyS1") << "an empty entry maps nothing";
}

TEST_F(QuorvelAppTest, StartUpRunsTheWindowOnTheChosenSettingsAndLeavesTheCountInThem)
{
    WriteIni("[setup]\nport=2\n[ports]\nCOM2=/dev/ttyUSB7\n");
    ::setenv("QUORVEL_INI", m_strIni.c_str(), 1);
    CTestApp app;
    app.m_strHelpFilePath = m_strDir + "/bin/quorvel.HLP";
    std::shared_ptr<CBoxSeen> pExit;
    CloseMainWindowWhenUp(pExit);
    EXPECT_FALSE(app.InitInstance()) << "no message loop after the window";
    ::unsetenv("QUORVEL_INI");

    EXPECT_EQ(app.m_strProfileName, m_strIni) << "QUORVEL_INI wins over the executable's folder";
    ASSERT_TRUE(pExit);
    EXPECT_TRUE(pExit->bSeen);
    EXPECT_EQ(IniInt("count", -1), 0) << "a normal end always leaves the count behind";
    EXPECT_EQ(IniInt("port", -1), 2);
}
