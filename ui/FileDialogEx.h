// The image file chooser behind the Open button: the toolkit's file-open
// dialog with the arguments of the classic file dialog. On Linux the Windows
// system dialog's open-file structure (its short and long forms and the
// system version check choosing between them) has no counterpart; what is
// kept of it is the part the window sets: the initial location and the flags.
#pragma once

#include <string>

class CDialogBase;

struct COpenFileName
{
    const char* lpstrInitialDir = nullptr;  // a folder, or a file whose folder to show
    unsigned Flags = 0;                     // OFN_HIDEREADONLY, OFN_PATHMUSTEXIST, OFN_FILEMUSTEXIST
};

class CFileDialogEx
{
public:
    // pszFilter: "text|pattern|...|" pairs ending in "||", as the classic dialog takes them.
    CFileDialogEx(bool bOpenFileDialog, const char* pszDefExt = nullptr, const char* pszFileName = nullptr,
                  unsigned nFlags = 0, const char* pszFilter = nullptr, CDialogBase* pParentWnd = nullptr)
        : m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(pszDefExt ? pszDefExt : ""),
          m_strFileName(pszFileName ? pszFileName : ""), m_strFilter(pszFilter ? pszFilter : ""),
          m_pParentWnd(pParentWnd)
    {
        m_ofn.Flags = nFlags;
    }

    // IDOK when the operator confirmed a file, IDCANCEL otherwise.
    int DoModal();
    std::string GetPathName() const { return m_strPathName; }

    COpenFileName m_ofn;

private:
    bool m_bOpenFileDialog;
    std::string m_strDefExt;
    std::string m_strFileName;
    std::string m_strFilter;
    CDialogBase* m_pParentWnd;
    std::string m_strPathName;
};
