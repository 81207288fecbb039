// The port list of the window: COM1..COM9 as ever, then the devices present
// (a pseudo-terminal named in QUORVEL_EXTRA_PORTS is one), refreshed at each
// opening; a chosen device stored under "portdevice" and downloaded to.
#include "DialogDriver.h"
#include "SilentPty.h"
#include "SimChip.h"
#include "WindowFixture.h"

#include "job/DownloadJob.h"
#include "link/PortList.h"
#include "link/PortName.h"
#include "res/Resource.h"
#include "ui/QuorvelDlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

const std::vector<std::string> COM_ITEMS{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};

QComboBox* PortList(const CDialogBase& dlg)
{
    return ItemAs<QComboBox>(dlg, IDC_PORT);
}

std::vector<std::string> Items(const CDialogBase& dlg)
{
    std::vector<std::string> items;
    for (int i = 0; i < PortList(dlg)->count(); ++i)
        items.push_back(PortList(dlg)->itemText(i).toStdString());
    return items;
}

// What the list must hold: the COM entries, then every device present as
// this machine's lister sees it (its own adapters too), the pty among them.
std::vector<std::string> Expected(const std::vector<std::string>& ptyLabels)
{
    std::vector<std::string> items = COM_ITEMS;
    for (const CPortInfo& port : ListSerialPorts()) {
        std::string strLabel = port.strDevice + " (" + port.strDescription + ")";
        bool bPty = std::find(ptyLabels.begin(), ptyLabels.end(), strLabel) != ptyLabels.end();
        items.push_back(bPty ? strLabel : "(other device)");
    }
    return items;
}

// The operator clicks the list open, as an operator does.
void OpenList(const CDialogBase& dlg)
{
    QTest::mouseClick(PortList(dlg), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return PortList(dlg)->view()->isVisible(); }));
}

void CloseList(const CDialogBase& dlg)
{
    PortList(dlg)->hidePopup();
    ASSERT_TRUE(WaitUntil([&] { return !PortList(dlg)->view()->isVisible(); }));
}

// Opens the list and takes the entry showing strText (arrow keys and Enter).
void Choose(const CDialogBase& dlg, const std::string& strText)
{
    OpenList(dlg);
    int nIndex = PortList(dlg)->findText(QString::fromStdString(strText));
    ASSERT_GE(nIndex, 0) << strText;
    QAbstractItemView* pView = PortList(dlg)->view();
    QModelIndex item = pView->model()->index(nIndex, 0);
    pView->setCurrentIndex(item);
    QTest::keyClick(pView, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !pView->isVisible(); })) << "the list closes on the choice";
    ASSERT_EQ(PortList(dlg)->currentIndex(), nIndex);
}

std::string PtyLabel(const std::string& strDevice)
{
    return std::filesystem::canonical(strDevice).string() + " (pseudo-terminal)";
}

bool WaitUntilIdle(const CQuorvelDlg& dlg)
{
    return WaitUntil([&] { return !dlg.m_job.m_bBusy; }, 20000);
}

}  // namespace

class PortListWindowTest : public CWindowFixture
{
protected:
    void TearDown() override
    {
        ::unsetenv("QUORVEL_EXTRA_PORTS");
        CWindowFixture::TearDown();
    }

    static void ListExtraPorts(const std::vector<std::string>& devices)
    {
        std::string strList;
        for (const std::string& strDevice : devices)
            strList += (strList.empty() ? "" : ":") + strDevice;
        ::setenv("QUORVEL_EXTRA_PORTS", strList.c_str(), 1);
    }

    // Other devices of the machine show as "(other device)".
    static std::vector<std::string> Seen(const CDialogBase& dlg)
    {
        std::vector<std::string> items = Items(dlg);
        std::vector<std::string> seen(items.begin(), items.begin() + std::min<size_t>(items.size(), 9));
        for (size_t i = 9; i < items.size(); ++i)
            seen.push_back(items[i].find("(pseudo-terminal)") != std::string::npos ? items[i] : "(other device)");
        return seen;
    }
};

TEST_F(PortListWindowTest, ComEntriesComeFirstAndTheDevicesPresentFollow)
{
    CSilentPty pty;
    ASSERT_TRUE(pty.IsOpen());
    ListExtraPorts({pty.Device()});
    WriteIni("[setup]\nport=3\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        EXPECT_EQ(Seen(dlg), Expected({PtyLabel(pty.Device())}));
        EXPECT_EQ(PortList(dlg)->currentIndex(), 2);
        EXPECT_EQ(dlg.m_strPortDevice, "");
    });
    EXPECT_EQ(IniString("portdevice"), "");
}

TEST_F(PortListWindowTest, EachOpeningOfTheListShowsTheDevicesPresentThen)
{
    CSilentPty first, second;
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    ListExtraPorts({first.Device()});
    WriteIni("[setup]\nport=3\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        std::vector<std::string> before = Expected({PtyLabel(first.Device())});
        ListExtraPorts({first.Device(), second.Device()});
        EXPECT_EQ(Seen(dlg), before) << "nothing changes until the list opens";
        OpenList(dlg);
        EXPECT_EQ(Seen(dlg), Expected({PtyLabel(first.Device()), PtyLabel(second.Device())}));
        EXPECT_EQ(PortList(dlg)->currentIndex(), 2) << "COM3 stays chosen";
        // The dropped list shows its entries whole, though the box is narrow.
        QAbstractItemView* pView = PortList(dlg)->view();
        EXPECT_GE(pView->width(), pView->fontMetrics().horizontalAdvance(QString::fromStdString(PtyLabel(second.Device()))));
        CloseList(dlg);

        ListExtraPorts({second.Device()});
        OpenList(dlg);
        EXPECT_EQ(Seen(dlg), Expected({PtyLabel(second.Device())}));
        EXPECT_EQ(PortList(dlg)->currentIndex(), 2);
        CloseList(dlg);
    });
    EXPECT_EQ(IniInt("port", 0), 3);
    EXPECT_EQ(IniString("portdevice"), "");
}

TEST_F(PortListWindowTest, StoredPortOutsideOneToNineSelectsNoDevice)
{
    CSilentPty ptys[3];
    ASSERT_TRUE(ptys[0].IsOpen() && ptys[1].IsOpen() && ptys[2].IsOpen());
    ListExtraPorts({ptys[0].Device(), ptys[1].Device(), ptys[2].Device()});
    for (int nPort : {0, 10, 12}) {
        WriteIni("[setup]\nport=" + std::to_string(nPort) + "\n");
        CQuorvelDlg dlg(m_profile, Clock());
        RunDialog(dlg, [&] {
            ASSERT_GE(PortList(dlg)->count(), 12);
            EXPECT_EQ(PortList(dlg)->currentIndex(), -1) << nPort;
            OpenList(dlg);
            EXPECT_EQ(PortList(dlg)->currentIndex(), -1) << nPort;
            CloseList(dlg);
            EXPECT_EQ(dlg.m_nComPort, nPort);
        });
        EXPECT_EQ(IniInt("port", -1), nPort);
    }
}

// An adapter that is not plugged in at start-up stays the chosen port: the
// download goes where the operator said, and plugging it in needs no new choice.
TEST_F(PortListWindowTest, StoredDeviceThatIsAbsentStaysChosenUntilItComes)
{
    std::string strAdapter = m_strDir + "/adapter";
    std::string strImage = WriteImage("fw.bin", 100);
    WriteIni("[setup]\nfile=" + strImage + "\nport=2\nportdevice=" + strAdapter + "\n");
    ListExtraPorts({strAdapter});
    CSilentPty pty;
    ASSERT_TRUE(pty.IsOpen());
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        std::vector<std::string> items = Items(dlg);
        ASSERT_GT(items.size(), 9u);
        EXPECT_EQ(items.back(), strAdapter + " (연결 안 됨)");
        EXPECT_EQ(PortList(dlg)->currentIndex(), static_cast<int>(items.size()) - 1);
        Click(dlg, IDC_DOWNLOAD);
        EXPECT_EQ(dlg.m_job.LastRequest().strPort, strAdapter);
        ASSERT_TRUE(WaitUntilIdle(dlg));

        std::filesystem::create_symlink(pty.Device(), strAdapter);
        OpenList(dlg);
        int nIndex = PortList(dlg)->findText(QString::fromStdString(PtyLabel(pty.Device())));
        EXPECT_GE(nIndex, 9);
        EXPECT_EQ(PortList(dlg)->currentIndex(), nIndex);
        EXPECT_EQ(PortList(dlg)->findText(QString::fromStdString(strAdapter + " (연결 안 됨)")), -1);
        CloseList(dlg);
    });
    EXPECT_EQ(IniString("portdevice"), strAdapter);
    EXPECT_EQ(IniInt("port", 0), 2);
}

#ifdef QUORVEL_SIM

TEST_F(PortListWindowTest, ChosenDeviceIsStoredAndDownloadedToAndComChoiceClearsIt)
{
    std::string strLink = m_strDir + "/board";
    CSimChip chip(strLink, {"--no-timing", "--reset-on-close"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    WriteIni("[setup]\nfile=" + strImage + "\nport=2\ncount=0\n");
    ListExtraPorts({strLink});
    // COM4 reaches the same board through the "ports" section.
    MapPort("COM4", strLink);
    auto download = [&](CQuorvelDlg& dlg, const std::string& strPort) {
        Click(dlg, IDC_DOWNLOAD);
        EXPECT_EQ(dlg.m_job.LastRequest().strPort, strPort);
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemText(IDC_STATUS) == "다운로드 완료!"; }))
            << dlg.GetDlgItemText(IDC_STATUS);
    };
    {
        CQuorvelDlg dlg(m_profile, Clock());
        RunDialog(dlg, [&] {
            Choose(dlg, PtyLabel(strLink));
            EXPECT_EQ(dlg.m_strPortDevice, strLink);
            EXPECT_EQ(IniString("portdevice"), strLink) << "the link named, not the pty behind it";
            EXPECT_EQ(IniInt("port", 0), 2) << "left for a program that knows only COM numbers";
            download(dlg, strLink);
        });
    }
    {
        CQuorvelDlg dlg(m_profile, Clock());
        RunDialog(dlg, [&] {
            EXPECT_EQ(PortList(dlg)->currentText().toStdString(), PtyLabel(strLink)) << "chosen again at start";
            download(dlg, strLink);
            Choose(dlg, "COM4");
            EXPECT_EQ(dlg.m_nComPort, 4);
            EXPECT_EQ(dlg.m_strPortDevice, "");
            EXPECT_EQ(IniInt("port", 0), 4);
            EXPECT_EQ(IniString("portdevice"), "");
            download(dlg, "COM4");
        });
    }
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] { EXPECT_EQ(PortList(dlg)->currentIndex(), 3); });
    EXPECT_EQ(IniInt("count", -1), 3);
}

#endif
