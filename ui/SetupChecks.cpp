#include "ui/SetupChecks.h"

#include "res/Resource.h"
#include "ui/FileDialogEx.h"

namespace {

constexpr const char* SETUP = "setup";
constexpr unsigned MB_QUESTION = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
// Binaries first, as ever; then the record files the image loader reads.
constexpr const char* IMAGE_FILE_FILTER =
    "Binary file (*.BIN)|*.bin|HEX file (*.HEX)|*.hex|S-record file (*.S19 *.SREC)|*.s19;*.srec||";

}  // namespace

void CSetupChecks::Load()
{
    if (m_profile.GetProfileInt(SETUP, "verify", 1) != 0)
        m_dialog.CheckDlgButton(IDC_VERIFY, BST_CHECKED);
    if (m_profile.GetProfileInt(SETUP, "protection", 0) != 0)
        m_dialog.CheckDlgButton(IDC_PROTECT, BST_CHECKED);
    if (m_profile.GetProfileInt(SETUP, "runtarget", 0) != 0)
        m_dialog.CheckDlgButton(IDC_RUN_TARGET, BST_CHECKED);
}

void CSetupChecks::OnVerify()
{
    ConfirmOff(IDC_VERIFY, "verify", "검사를 하지 않으시겠습니까?");
}

void CSetupChecks::OnProtection()
{
    ConfirmOff(IDC_PROTECT, "protection", "프로텍션을 사용하지 않으시겠습니까?");
}

void CSetupChecks::OnRunTarget()
{
    m_profile.WriteProfileInt(SETUP, "runtarget", m_dialog.IsDlgButtonChecked(IDC_RUN_TARGET) ? 1 : 0);
}

void CSetupChecks::ConfirmOff(int nId, const char* pszKey, const char* pszQuestion)
{
    if (m_dialog.IsDlgButtonChecked(nId)) {
        m_profile.WriteProfileInt(SETUP, pszKey, 1);
        return;
    }
    if (AfxMessageBox(pszQuestion, MB_QUESTION) == IDYES)
        m_profile.WriteProfileInt(SETUP, pszKey, 0);
    else
        m_dialog.CheckDlgButton(nId, BST_CHECKED);
}

std::optional<std::string> CSetupChecks::ChooseFile(const std::string& strCurrent)
{
    CFileDialogEx dlg(true, "bin", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, IMAGE_FILE_FILTER, &m_dialog);
    dlg.m_ofn.lpstrInitialDir = strCurrent.c_str();
    if (dlg.DoModal() != IDOK)
        return std::nullopt;
    const std::string strPath = dlg.GetPathName();
    m_dialog.SetDlgItemText(IDC_FILE_PATH, strPath.c_str());
    m_profile.WriteProfileString(SETUP, "file", strPath.c_str());
    return strPath;
}
