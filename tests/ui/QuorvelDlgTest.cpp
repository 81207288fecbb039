// The main window on its own: settings in and out of the real INI file, the
// questions and notices through real message boxes, the clock, Enter and
// Escape, activation by keyboard and by click, and its look.
#include "DialogDriver.h"
#include "RecordWriter.h"
#include "WindowFixture.h"

#include "image/ImageCode.h"
#include "job/DownloadJob.h"
#include "link/PortList.h"
#include "res/Resource.h"
#include "ui/QtActivationFilter.h"
#include "ui/QuorvelDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

std::string Text(const CDialogBase& dlg, int nId)
{
    return dlg.GetDlgItemText(nId);
}

std::string CodeText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char szCode[32];
    std::snprintf(szCode, sizeof szCode, "코드: %04X",
                  ImageCode16(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
    return szCode;
}

// The question every closing path asks, answered.
std::shared_ptr<CBoxSeen> PressEscape(const CDialogBase& dlg, QMessageBox::StandardButton answer)
{
    return Answering(answer, [&] { QTest::keyClick(WindowOf(dlg), Qt::Key_Escape); });
}

void ExpectQuestion(const CBoxSeen& box, const char* pszText)
{
    EXPECT_TRUE(box.bSeen);
    EXPECT_EQ(box.strText.toStdString(), pszText);
    EXPECT_EQ(box.strTitle, ExpectedCaption());
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.defaultButton, QMessageBox::No);
}

void ExpectNotice(const CBoxSeen& box, const char* pszText)
{
    EXPECT_TRUE(box.bSeen);
    EXPECT_EQ(box.strText.toStdString(), pszText);
    EXPECT_EQ(box.strTitle, ExpectedCaption());
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
}

// Another window takes the activation, so that the next one is a change.
void ActivateOther(QWidget& other)
{
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
}

void ActivateByKeyboard(const CDialogBase& dlg)
{
    WindowOf(dlg)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(dlg)));
    QTest::qWait(CQtActivationFilter::SETTLE_MS * 2);
}

void ActivateByClick(const CDialogBase& dlg, int nId)
{
    QTest::mouseClick(ItemOf(dlg, nId), Qt::LeftButton);
    WindowOf(dlg)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(dlg)));
    QTest::qWait(CQtActivationFilter::SETTLE_MS * 2);
}

}  // namespace

class QuorvelDlgTest : public CWindowFixture
{
};

TEST_F(QuorvelDlgTest, FirstStartWithoutSettingsFileShowsDefaultsAndLeavesTheFileBehind)
{
    ASSERT_FALSE(std::filesystem::exists(m_strIni));
    CQuorvelDlg dlg(m_profile, Clock());
    std::shared_ptr<CBoxSeen> pExit;
    intptr_t nResult = RunDialog(dlg, [&] {
        EXPECT_EQ(WindowOf(dlg)->windowTitle(), "Quorvel 1.1");
        EXPECT_EQ(Text(dlg, IDC_FILE_PATH), "");
        auto* pPorts = ItemAs<QComboBox>(dlg, IDC_PORT);
        ASSERT_NE(pPorts, nullptr);
        // The devices of this machine follow COM1..COM9.
        ASSERT_EQ(pPorts->count(), 9 + static_cast<int>(ListSerialPorts().size()));
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(pPorts->itemText(i).toStdString(), "COM" + std::to_string(i + 1));
        EXPECT_FALSE(pPorts->isEditable());
        EXPECT_EQ(pPorts->currentIndex(), 0);
        EXPECT_EQ(Text(dlg, IDC_COUNT), "0");
        EXPECT_TRUE(IsChecked(dlg, IDC_VERIFY));
        EXPECT_FALSE(IsChecked(dlg, IDC_PROTECT));
        EXPECT_FALSE(IsChecked(dlg, IDC_UNLOCK));
        EXPECT_FALSE(IsChecked(dlg, IDC_RUN_TARGET));
        EXPECT_EQ(Text(dlg, IDC_CLOCK), "00:00:00");
        EXPECT_EQ(Text(dlg, IDC_ELAPSED), "");
        EXPECT_EQ(Text(dlg, IDC_STATUS), "준비");
        EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: ???");
        EXPECT_EQ(Text(dlg, IDC_CODE), "코드: ???");
        EXPECT_EQ(QApplication::focusWidget(), ItemOf(dlg, IDC_DOWNLOAD));
        EXPECT_TRUE(ItemAs<QLineEdit>(dlg, IDC_FILE_PATH)->isReadOnly());
        EXPECT_TRUE(ItemAs<QLineEdit>(dlg, IDC_COUNT)->isReadOnly());
        EXPECT_TRUE(ItemAs<QPushButton>(dlg, IDC_DOWNLOAD)->isDefault());
        pExit = PressEscape(dlg, QMessageBox::Yes);
    });
    EXPECT_EQ(nResult, IDCANCEL);
    ASSERT_TRUE(pExit);
    ExpectQuestion(*pExit, "종료하시겠습니까?");
    EXPECT_NE(ReadIni().find("[setup]"), std::string::npos) << ReadIni();
    EXPECT_EQ(IniInt("count", -1), 0);
}

TEST_F(QuorvelDlgTest, SettingsComeFromTheFileAndChangesGoBackAtOnce)
{
    std::string strImage = WriteImage("app.bin", 3000);
    WriteIni("[setup]\nfile=" + strImage + "\nport=3\ncount=5\nverify=0\nprotection=1\nruntarget=1\n");
    {
        CQuorvelDlg dlg(m_profile, Clock());
        RunDialog(dlg, [&] {
            EXPECT_EQ(Text(dlg, IDC_FILE_PATH), strImage);
            EXPECT_EQ(ItemAs<QComboBox>(dlg, IDC_PORT)->currentIndex(), 2);
            EXPECT_EQ(Text(dlg, IDC_COUNT), "5");
            EXPECT_FALSE(IsChecked(dlg, IDC_VERIFY));
            EXPECT_TRUE(IsChecked(dlg, IDC_PROTECT));
            EXPECT_TRUE(IsChecked(dlg, IDC_RUN_TARGET));
            EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 3,000 바이트");
            EXPECT_EQ(Text(dlg, IDC_CODE), CodeText(strImage));

            // The operator picks COM5 with the keyboard.
            QWidget* pPorts = ItemOf(dlg, IDC_PORT);
            pPorts->setFocus();
            QTest::keyClick(pPorts, Qt::Key_Down);
            QTest::keyClick(pPorts, Qt::Key_Down);
            EXPECT_EQ(IniInt("port", 0), 5);
            EXPECT_EQ(dlg.m_nComPort, 5);

            Click(dlg, IDC_RUN_TARGET);
            EXPECT_EQ(IniInt("runtarget", -1), 0);
            std::shared_ptr<CBoxSeen> pBox = Answering(QMessageBox::No, [&] { Click(dlg, IDC_VERIFY); });
            EXPECT_FALSE(pBox->bSeen) << "switching an option on asks nothing";
            EXPECT_EQ(IniInt("verify", -1), 1);
            Click(dlg, IDC_UNLOCK);
            EXPECT_TRUE(IsChecked(dlg, IDC_UNLOCK));
        });
    }
    EXPECT_EQ(IniInt("count", -1), 5);
    EXPECT_EQ(IniString("file"), strImage);

    CQuorvelDlg again(m_profile, Clock());
    RunDialog(again, [&] {
        EXPECT_EQ(ItemAs<QComboBox>(again, IDC_PORT)->currentIndex(), 4);
        EXPECT_TRUE(IsChecked(again, IDC_VERIFY));
        EXPECT_TRUE(IsChecked(again, IDC_PROTECT));
        EXPECT_FALSE(IsChecked(again, IDC_RUN_TARGET));
        EXPECT_FALSE(IsChecked(again, IDC_UNLOCK)) << "unlock is never stored";
    });
}

TEST_F(QuorvelDlgTest, StoredPortOutsideTheListSelectsNothingAndIsKept)
{
    for (int nPort : {0, 12}) {
        WriteIni("[setup]\nport=" + std::to_string(nPort) + "\n");
        CQuorvelDlg dlg(m_profile, Clock());
        RunDialog(dlg, [&] {
            EXPECT_EQ(ItemAs<QComboBox>(dlg, IDC_PORT)->currentIndex(), -1) << nPort;
            EXPECT_EQ(dlg.m_nComPort, nPort);
        });
        EXPECT_EQ(IniInt("port", -1), nPort);
    }
}

struct COptionQuestion
{
    int nId;
    const char* pszKey;
    const char* pszQuestion;
};

class OptionQuestionTest : public CWindowFixture, public ::testing::WithParamInterface<COptionQuestion>
{
};

TEST_P(OptionQuestionTest, SwitchingOffIsTakenOnlyOnYes)
{
    const COptionQuestion& option = GetParam();
    WriteIni(std::string("[setup]\n") + option.pszKey + "=1\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        ASSERT_TRUE(IsChecked(dlg, option.nId));

        std::shared_ptr<CBoxSeen> pNo = Answering(QMessageBox::No, [&] { Click(dlg, option.nId); });
        ExpectQuestion(*pNo, option.pszQuestion);
        EXPECT_TRUE(IsChecked(dlg, option.nId)) << "answered No: checked again";
        EXPECT_EQ(IniInt(option.pszKey, -1), 1);

        // Enter takes the default button of the question: No.
        std::shared_ptr<CBoxSeen> pEnter = Answering(QMessageBox::NoButton, [&] { Click(dlg, option.nId); });
        EXPECT_TRUE(pEnter->bSeen);
        EXPECT_TRUE(IsChecked(dlg, option.nId));
        EXPECT_EQ(IniInt(option.pszKey, -1), 1);

        std::shared_ptr<CBoxSeen> pYes = Answering(QMessageBox::Yes, [&] { Click(dlg, option.nId); });
        EXPECT_TRUE(pYes->bSeen);
        EXPECT_FALSE(IsChecked(dlg, option.nId));
        EXPECT_EQ(IniInt(option.pszKey, -1), 0);

        std::shared_ptr<CBoxSeen> pOn = Answering(QMessageBox::No, [&] { Click(dlg, option.nId); });
        EXPECT_FALSE(pOn->bSeen);
        EXPECT_TRUE(IsChecked(dlg, option.nId));
        EXPECT_EQ(IniInt(option.pszKey, -1), 1);
    });
}

INSTANTIATE_TEST_SUITE_P(Options, OptionQuestionTest,
                         ::testing::Values(COptionQuestion{IDC_VERIFY, "verify", "검사를 하지 않으시겠습니까?"},
                                           COptionQuestion{IDC_PROTECT, "protection", "프로텍션을 사용하지 않으시겠습니까?"}),
                         [](const ::testing::TestParamInfo<COptionQuestion>& info) { return std::string(info.param.pszKey); });

TEST_F(QuorvelDlgTest, CounterResetGoesOnUnlessNoAndRestartsTheClock)
{
    WriteIni("[setup]\ncount=5\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        AdvanceClock(100);
        ASSERT_TRUE(WaitUntil([&] { return Text(dlg, IDC_CLOCK) == "00:01:40"; }, 3000)) << Text(dlg, IDC_CLOCK);

        std::shared_ptr<CBoxSeen> pNo = Answering(QMessageBox::No, [&] { Click(dlg, IDC_RESET_COUNT); });
        ExpectQuestion(*pNo, "갯수를 초기화 하시겠습니까?");
        EXPECT_EQ(Text(dlg, IDC_COUNT), "5");
        EXPECT_EQ(IniInt("count", -1), 5);
        AdvanceClock(1);
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_CLOCK) == "00:01:41"; }, 3000)) << Text(dlg, IDC_CLOCK);

        std::shared_ptr<CBoxSeen> pYes = Answering(QMessageBox::Yes, [&] { Click(dlg, IDC_RESET_COUNT); });
        EXPECT_TRUE(pYes->bSeen);
        EXPECT_EQ(Text(dlg, IDC_COUNT), "0");
        EXPECT_EQ(IniInt("count", -1), 0);
        EXPECT_EQ(dlg.m_counter.Current(), 0);
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_CLOCK) == "00:00:00"; }, 3000)) << Text(dlg, IDC_CLOCK);
    });
}

TEST_F(QuorvelDlgTest, ClockShowsHoursMinutesSecondsWithoutWrappingTheHours)
{
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        struct
        {
            int64_t nSince;
            const char* pszShown;
        } const cases[] = {{3725, "01:02:05"}, {100 * 3600, "100:00:00"}, {100 * 3600 + 59 * 60 + 59, "100:59:59"}};
        int64_t nStart = m_nNow;
        for (const auto& c : cases) {
            m_nNow = nStart + c.nSince;
            EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_CLOCK) == c.pszShown; }, 3000))
                << c.pszShown << " != " << Text(dlg, IDC_CLOCK);
        }
    });
}

TEST_F(QuorvelDlgTest, EscapeAsksBeforeClosingAndNoKeepsTheWindow)
{
    WriteIni("[setup]\ncount=7\n");
    CQuorvelDlg dlg(m_profile, Clock());
    intptr_t nResult = RunDialog(dlg, [&] {
        Click(dlg, IDC_UNLOCK);
        std::shared_ptr<CBoxSeen> pNo = PressEscape(dlg, QMessageBox::No);
        ExpectQuestion(*pNo, "종료하시겠습니까?");
        QTest::qWait(50);
        EXPECT_TRUE(WindowOf(dlg)->isVisible());
        EXPECT_TRUE(IsChecked(dlg, IDC_UNLOCK)) << "the window keeps its state";

        // The close box takes the same path.
        std::shared_ptr<CBoxSeen> pClose = Answering(QMessageBox::No, [&] { WindowOf(dlg)->close(); });
        ExpectQuestion(*pClose, "종료하시겠습니까?");
        EXPECT_TRUE(WindowOf(dlg)->isVisible());

        // Another process (quorvel-flash on the same file) counts two downloads meanwhile.
        CProfileStore other(m_strIni);
        ASSERT_EQ(other.IncrementProfileInt("setup", "count", 2), 9);
        PressEscape(dlg, QMessageBox::Yes);
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(dlg.m_counter.Current(), 7);
    EXPECT_EQ(IniInt("count", -1), 9) << "the count left behind keeps what the other process counted";
}

TEST_F(QuorvelDlgTest, EnterPressesDownloadUnlessAnotherPushButtonHasTheFocus)
{
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        // No file chosen: the Download button answers with its notice.
        std::shared_ptr<CBoxSeen> pClick = Answering(QMessageBox::Ok, [&] { Click(dlg, IDC_DOWNLOAD); });
        ExpectNotice(*pClick, "파일을 선택해 주십시오!");

        // Offscreen, nothing gives the activation back when a box closes.
        WindowOf(dlg)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(dlg)));
        ItemOf(dlg, IDC_VERIFY)->setFocus();
        std::shared_ptr<CBoxSeen> pEnter =
            Answering(QMessageBox::Ok, [&] { QTest::keyClick(ItemOf(dlg, IDC_VERIFY), Qt::Key_Return); });
        ExpectNotice(*pEnter, "파일을 선택해 주십시오!");

        WindowOf(dlg)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(dlg)));
        ItemOf(dlg, IDC_RESET_COUNT)->setFocus();
        std::shared_ptr<CBoxSeen> pReset =
            Answering(QMessageBox::No, [&] { QTest::keyClick(ItemOf(dlg, IDC_RESET_COUNT), Qt::Key_Return); });
        ExpectQuestion(*pReset, "갯수를 초기화 하시겠습니까?");
    });
    EXPECT_EQ(dlg.m_counter.Current(), 0);
}

TEST_F(QuorvelDlgTest, DownloadOfAFileThatIsGoneReportsItAndStartsNothing)
{
    std::string strImage = WriteImage("gone.bin", 100);
    WriteIni("[setup]\nfile=" + strImage + "\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 100 바이트");
        std::filesystem::remove(strImage);
        Click(dlg, IDC_DOWNLOAD);
        EXPECT_EQ(Text(dlg, IDC_STATUS), "파일을 열 수 없습니다!");
        EXPECT_FALSE(dlg.m_job.m_bBusy);
        EXPECT_EQ(dlg.m_job.LastRequest().strPort, "") << "nothing was handed to the job";
    });
}

// A record file shows the size and code of the bytes it describes; a broken
// one keeps the seed's text and gives its reason as the status's note.
TEST_F(QuorvelDlgTest, RecordFilesShowTheirBytesAndABrokenOneItsReason)
{
    const std::string strGood = m_strDir + "/fw.hex";
    const std::string strBroken = m_strDir + "/broken.hex";
    std::ofstream(strGood) << HexFile({{0x08004000, std::vector<uint8_t>(100, 0x11)}, {0x08004100, {0x22}}});
    std::ofstream(strBroken) << ":0400000001020304F1\n:00000001FF\n";
    WriteIni("[setup]\nfile=" + strBroken + "\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD);
        EXPECT_EQ(Text(dlg, IDC_STATUS), "파일을 열 수 없습니다!");
        EXPECT_EQ(dlg.GetDlgItemTip(IDC_STATUS), "HEX 파일 오류 (1행): 체크섬 오류!");
        EXPECT_EQ(dlg.m_job.LastRequest().strPort, "") << "nothing was handed to the job";

        dlg.m_strFilePath = strGood;
        dlg.m_job.LoadImage(strGood, true, true);
        EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 257 바이트");
        std::vector<uint8_t> bytes(257, 0xFF);
        std::fill_n(bytes.begin(), 100, 0x11);
        bytes[256] = 0x22;
        char szCode[16];
        std::snprintf(szCode, sizeof szCode, "코드: %04X", ImageCode16(bytes.data(), 257));
        EXPECT_EQ(Text(dlg, IDC_CODE), szCode);
        EXPECT_EQ(dlg.GetDlgItemTip(IDC_STATUS), "");
    });
}

TEST_F(QuorvelDlgTest, ActivationByKeyboardReloadsTheImageButAClickDoesNot)
{
    std::string strImage = WriteImage("fw.bin", 3);
    WriteIni("[setup]\nfile=" + strImage + "\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        QWidget other;
        EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 3 바이트");
        WriteImage("fw.bin", 5);

        ActivateOther(other);
        ActivateByClick(dlg, IDC_CLOCK);
        EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 3 바이트") << "a click does not reload";

        ActivateOther(other);
        ActivateByKeyboard(dlg);
        EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 5 바이트");
        EXPECT_EQ(Text(dlg, IDC_CODE), CodeText(strImage));
    });
}

TEST_F(QuorvelDlgTest, UnwritableSettingsFolderFailsQuietly)
{
    m_profile.SetPath(m_strDir + "/no-such-folder/Quorvel.ini");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        Click(dlg, IDC_RUN_TARGET);
        EXPECT_TRUE(IsChecked(dlg, IDC_RUN_TARGET));
        Answering(QMessageBox::Yes, [&] { Click(dlg, IDC_RESET_COUNT); });
        EXPECT_EQ(Text(dlg, IDC_COUNT), "0");
    });
    EXPECT_FALSE(std::filesystem::exists(m_strDir + "/no-such-folder"));
}

TEST_F(QuorvelDlgTest, ScreenshotOfTheWindow)
{
    std::string strImage = WriteImage("firmware.bin", 65536);
    WriteIni("[setup]\nfile=" + strImage + "\ncount=42\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        QDialog* pWindow = WindowOf(dlg);
        EXPECT_EQ(pWindow->minimumSize(), pWindow->maximumSize()) << "fixed size";
        EXPECT_FALSE(pWindow->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(pWindow->windowFlags() & Qt::WindowMinimizeButtonHint);
        for (QWidget* pChild : pWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(pWindow->rect().contains(pChild->geometry())) << pChild->metaObject()->className();
        EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 65,536 바이트");

        QPixmap shot = pWindow->grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), pWindow->size() * shot.devicePixelRatio());
        QDir().mkpath(QUORVEL_ARTIFACTS);
        EXPECT_TRUE(shot.save(QUORVEL_ARTIFACTS "/main-window.png"));
    });
}

// The longest size text, at the 1 MiB limit, and the longest code text are
// shown whole in their controls: one line, nothing cut off at the right.
TEST_F(QuorvelDlgTest, SizeAndCodeTextsFitAtTheLimit)
{
    WriteIni("[setup]\nfile=" + WriteImage("full.bin", 1024 * 1024) + "\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        EXPECT_EQ(dlg.GetDlgItemText(IDC_SIZE), "크기: 1,048,576 바이트");
        for (int nId : {IDC_SIZE, IDC_CODE}) {
            auto* pLabel = ItemAs<QLabel>(dlg, nId);
            ASSERT_NE(pLabel, nullptr);
            QFontMetrics metrics(pLabel->font());
            int nTextWidth = metrics.horizontalAdvance(pLabel->text());
            EXPECT_LE(nTextWidth, pLabel->contentsRect().width())
                << pLabel->text().toStdString() << " in " << pLabel->width() << " px, font " << pLabel->font().family().toStdString();
            EXPECT_LE(metrics.boundingRect(pLabel->contentsRect(), int(pLabel->alignment()) | Qt::TextWordWrap, pLabel->text()).height(),
                      pLabel->contentsRect().height() + metrics.descent())
                << "wrapped onto a line that is cut off";
        }
    });
}
