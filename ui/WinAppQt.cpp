// The application object on Qt: names from the executable's path, the
// toolkit with its translations and the icon.
#include "ui/WinApp.h"

#include "res/Resource.h"
#include "ui/DialogBase.h"
#include "ui/QtAppIcon.h"
#include "ui/QtKoreanToolkit.h"

#include <QApplication>

#include <filesystem>
#include <system_error>

std::string AfxExecutablePath()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string AfxGetAppName()
{
    if (AfxGetApp() && !AfxGetApp()->m_strAppName.empty())
        return AfxGetApp()->m_strAppName;
    return std::filesystem::path(AfxExecutablePath()).stem().string();
}

int CWinApp::Run(int argc, char** argv)
{
    QApplication app(argc, argv);
    m_strExePath = AfxExecutablePath();
    if (m_strExePath.empty() && argc > 0)
        m_strExePath = argv[0];
    std::filesystem::path exe(m_strExePath);
    m_strAppName = exe.stem().string();
    m_strHelpFilePath = std::filesystem::path(exe).replace_extension(".HLP").string();
    SetProfileName(m_strAppName + ".INI");

    QApplication::setApplicationName(QString::fromStdString(m_strAppName));
    QApplication::setWindowIcon(QtIconFor(AfxLoadIcon(IDR_MAINFRAME)));
    CQtKoreanToolkit korean;

    return RunInstance();
}
