#include "ui/FileDialogEx.h"

#include "ui/DialogBase.h"
#include "ui/QtDialogBackend.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// The toolkit's file dialog, refusing a name in a folder that does not exist
// when the flags ask for an existing path.
class CPathCheckingFileDialog : public QFileDialog
{
public:
    CPathCheckingFileDialog(QWidget* pParent, unsigned nFlags) : QFileDialog(pParent), m_nFlags(nFlags) {}

    void accept() override
    {
        QStringList files = selectedFiles();
        if (!files.isEmpty() && (m_nFlags & OFN_PATHMUSTEXIST) && !IsDirOrInExistingDir(files.first())) {
            QMessageBox::warning(this, windowTitle(),
                                 QFileInfo(files.first()).absolutePath() + QStringLiteral("\n경로가 없습니다."));
            return;
        }
        QFileDialog::accept();
        if (!files.isEmpty() && isVisible() && QFileInfo(files.first()).isDir())
            ForgetTypedFolder();
    }

private:
    // A folder's path typed and confirmed opens the folder, but the path
    // stays in the name field and the completer's list for it stays up (or
    // comes back once the folder is read): as a pop-up it would take the
    // next click. The field is emptied, and the list kept closed while it is.
    void ForgetTypedFolder()
    {
        m_pNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!m_pNameEdit)
            return;
        m_pNameEdit->clear();
        if (QCompleter* pCompleter = m_pNameEdit->completer()) {
            pCompleter->popup()->removeEventFilter(this);
            pCompleter->popup()->installEventFilter(this);
            pCompleter->popup()->hide();
        }
    }

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show && m_pNameEdit && m_pNameEdit->text().isEmpty()) {
            QMetaObject::invokeMethod(static_cast<QWidget*>(pWatched), &QWidget::hide, Qt::QueuedConnection);
            return false;
        }
        return QFileDialog::eventFilter(pWatched, pEvent);
    }

    QLineEdit* m_pNameEdit = nullptr;

    static bool IsDirOrInExistingDir(const QString& strPath)
    {
        QFileInfo info(strPath);
        return info.isDir() || QFileInfo(info.absolutePath()).isDir();
    }

    unsigned m_nFlags;
};

// "text|pattern|text|pattern||" -> one name filter per pair. The text is kept
// as written when its brackets already name the pattern (matching ignores
// case, as the classic dialog's does); otherwise the pattern is added to it.
QStringList NameFilters(const std::string& strFilter)
{
    QStringList parts = QString::fromUtf8(strFilter.c_str()).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
        QString strText = parts[i];
        QString strPatterns = parts[i + 1].replace(u';', u' ');
        if (!strText.endsWith(u')') || !strText.contains(QLatin1Char('(') + strPatterns + QLatin1Char(')'), Qt::CaseInsensitive))
            strText += QStringLiteral(" (") + strPatterns + QLatin1Char(')');
        filters << strText;
    }
    return filters;
}

// An empty location is the current folder; a file, or a name that is no
// folder, shows the folder it would be in.
void ShowInitialLocation(QFileDialog& dialog, const char* pszInitial)
{
    QString strInitial = QString::fromUtf8(pszInitial ? pszInitial : "");
    QFileInfo info(strInitial.isEmpty() ? QDir::currentPath() : strInitial);
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
        return;
    }
    if (QFileInfo(info.absolutePath()).isDir())
        dialog.setDirectory(info.absolutePath());
    if (info.isFile())
        dialog.selectFile(info.fileName());
}

QWidget* OwnerWindow(CDialogBase* pParentWnd)
{
    if (CQtDialogBackend* pBackend = pParentWnd ? CQtDialogBackend::Of(*pParentWnd) : nullptr)
        return pBackend->Window();
    return CQtDialogBackend::ActiveModalWindow();
}

}  // namespace

int CFileDialogEx::DoModal()
{
    CPathCheckingFileDialog dialog(OwnerWindow(m_pParentWnd), m_ofn.Flags);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A name that does not exist yet is the caller's to judge (the load reports it).
    dialog.setFileMode((m_ofn.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromStdString(m_strDefExt));
    QStringList filters = NameFilters(m_strFilter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    ShowInitialLocation(dialog, m_ofn.lpstrInitialDir);
    if (!m_strFileName.empty())
        dialog.selectFile(QString::fromStdString(m_strFileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    m_strPathName = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    return IDOK;
}
