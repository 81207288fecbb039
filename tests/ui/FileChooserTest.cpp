// The Open button's file chooser, answered through the real dialog.
#include "DialogDriver.h"
#include "WindowFixture.h"

#include "res/Resource.h"
#include "ui/QuorvelDlg.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCompleter>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Runs act on the file chooser as soon as it is open.
void WhenChooserOpens(const std::function<void(QFileDialog&)>& act)
{
    auto* pPoll = new QTimer;
    QObject::connect(pPoll, &QTimer::timeout, [pPoll, act] {
        auto* pChooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!pChooser || !pChooser->isVisible())
            return;
        pPoll->stop();
        pPoll->deleteLater();
        act(*pChooser);
    });
    pPoll->start(10);
}

std::set<QString> ListedNames(QFileDialog& chooser);

// Typed as an operator types: once the folder is listed (the chooser selects
// the current file only then), into the focused name field, replacing its text.
void TypeAndConfirm(QFileDialog& chooser, const QString& strName)
{
    auto* pEdit = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(pEdit, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
    WaitUntil([&] { return !ListedNames(chooser).empty(); }, 5000);
    QTest::qWait(50);
    pEdit->setFocus();
    pEdit->clear();
    QTest::keyClicks(pEdit, strName);
    QTest::keyClick(pEdit, Qt::Key_Return);
}

std::set<QString> ListedNames(QFileDialog& chooser)
{
    std::set<QString> names;
    auto* pList = chooser.findChild<QListView*>(QStringLiteral("listView"));
    if (!pList)
        return names;
    QAbstractItemModel* pModel = pList->model();
    for (int i = 0; i < pModel->rowCount(pList->rootIndex()); ++i)
        names.insert(pModel->index(i, 0, pList->rootIndex()).data().toString());
    return names;
}

}  // namespace

class FileChooserTest : public CWindowFixture
{
protected:
    QString Dir() const { return QString::fromStdString(m_strDir); }
};

TEST_F(FileChooserTest, OffersBinaryFilesOfEitherCaseFromTheFolderOfTheCurrentFile)
{
    std::string strCurrent = WriteImage("current.bin", 10);
    WriteImage("upper.BIN", 10);
    WriteImage("notes.txt", 10);
    WriteIni("[setup]\nfile=" + strCurrent + "\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        QStringList filters;
        QString strDirectory;
        QStringList selected;
        std::set<QString> listed;
        WhenChooserOpens([&](QFileDialog& chooser) {
            filters = chooser.nameFilters();
            strDirectory = chooser.directory().absolutePath();
            selected = chooser.selectedFiles();
            WaitUntil([&] { return ListedNames(chooser).size() >= 2; }, 5000);
            listed = ListedNames(chooser);
            chooser.reject();
        });
        Click(dlg, IDC_OPEN);
        EXPECT_EQ(filters, (QStringList{"Binary file (*.BIN)", "HEX file (*.HEX)", "S-record file (*.S19 *.SREC)"}));
        EXPECT_EQ(strDirectory, Dir());
        EXPECT_EQ(selected, QStringList{QString::fromStdString(strCurrent)});
        EXPECT_EQ(listed, (std::set<QString>{"current.bin", "upper.BIN"}));
    });
}

TEST_F(FileChooserTest, WithoutAFileItOpensInTheCurrentFolder)
{
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        QString strDirectory;
        WhenChooserOpens([&](QFileDialog& chooser) {
            strDirectory = chooser.directory().absolutePath();
            chooser.reject();
        });
        Click(dlg, IDC_OPEN);
        EXPECT_EQ(strDirectory, QDir::currentPath());
    });
}

TEST_F(FileChooserTest, ATypedNameWithoutExtensionGetsBinAndIsTakenEverywhere)
{
    std::string strImage = WriteImage("fw.bin", 300);
    WriteIni("[setup]\nfile=" + m_strDir + "/other.bin\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        WhenChooserOpens([&](QFileDialog& chooser) { TypeAndConfirm(chooser, "fw"); });
        Click(dlg, IDC_OPEN);
        EXPECT_EQ(dlg.GetDlgItemText(IDC_FILE_PATH), strImage);
        EXPECT_EQ(dlg.m_job.ImagePath(), strImage);
        EXPECT_EQ(IniString("file"), strImage);
        EXPECT_EQ(dlg.GetDlgItemText(IDC_SIZE), "크기: 300 바이트");
        EXPECT_NE(dlg.GetDlgItemText(IDC_CODE), "코드: ???");
    });
}

TEST_F(FileChooserTest, ANameThatDoesNotExistYetIsTakenAndItsLoadFails)
{
    WriteImage("other.bin", 10);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        WhenChooserOpens([&](QFileDialog& chooser) {
            chooser.setDirectory(Dir());
            TypeAndConfirm(chooser, "later");
        });
        Click(dlg, IDC_OPEN);
        std::string strExpected = m_strDir + "/later.bin";
        EXPECT_EQ(dlg.GetDlgItemText(IDC_FILE_PATH), strExpected);
        EXPECT_EQ(IniString("file"), strExpected);
        EXPECT_EQ(dlg.GetDlgItemText(IDC_STATUS), "파일을 열 수 없습니다!");
        EXPECT_EQ(dlg.GetDlgItemText(IDC_SIZE), "크기: ???");
    });
}

TEST_F(FileChooserTest, AFolderThatDoesNotExistIsRefusedAndCancelChangesNothing)
{
    std::string strImage = WriteImage("keep.bin", 20);
    WriteIni("[setup]\nfile=" + strImage + "\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        bool bStayedOpen = false;
        std::shared_ptr<CBoxSeen> pWarning;
        WhenChooserOpens([&](QFileDialog& chooser) {
            pWarning = AnswerNextBox(QMessageBox::Ok);
            TypeAndConfirm(chooser, "missing/x.bin");
            bStayedOpen = chooser.isVisible();
            chooser.reject();
        });
        Click(dlg, IDC_OPEN);
        EXPECT_TRUE(bStayedOpen);
        ASSERT_TRUE(pWarning);
        EXPECT_TRUE(pWarning->bSeen);
        EXPECT_EQ(dlg.GetDlgItemText(IDC_FILE_PATH), strImage);
        EXPECT_EQ(dlg.m_job.ImagePath(), strImage);
        EXPECT_EQ(IniString("file"), strImage);
    });
}

// Typing a folder's path and Enter opens the folder; the completer's list of
// that path must not stay open, where it would swallow the next click.
TEST_F(FileChooserTest, ATypedFolderOpensItAndLeavesNoPopUpOpen)
{
    std::filesystem::create_directory(m_strDir + "/firmware");
    std::ofstream(m_strDir + "/firmware/fw.bin") << "image";
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        QString strDirectory, strNameField;
        bool bPopUpOpen = true;
        WhenChooserOpens([&](QFileDialog& chooser) {
            chooser.setDirectory(Dir());
            TypeAndConfirm(chooser, Dir() + "/firmware/");
            WaitUntil([&] { return ListedNames(chooser).count("fw.bin") != 0; }, 5000);
            QTest::qWait(100);
            strDirectory = chooser.directory().absolutePath();
            auto* pEdit = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            bPopUpOpen = pEdit && pEdit->completer() && pEdit->completer()->popup()->isVisible();
            strNameField = pEdit ? pEdit->text() : QStringLiteral("?");
            chooser.reject();
        });
        Click(dlg, IDC_OPEN);
        EXPECT_EQ(strDirectory, Dir() + "/firmware");
        EXPECT_FALSE(bPopUpOpen);
        EXPECT_EQ(strNameField, QString()) << "the folder's path is done with";
    });
}
