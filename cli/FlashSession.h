// One headless download: the settings and port map it was given, the image
// loaded and shown, the job's run followed on the console to its end.
#pragma once

#include "app/ProfileStore.h"
#include "cli/ConsoleJob.h"
#include "cli/ConsoleWindow.h"
#include "cli/FlashArguments.h"
#include "cli/FlashSummary.h"
#include "ui/ProgressCtrl.h"

class CFlashSession
{
public:
    // window must be g_pMainDlg for the whole session.
    CFlashSession(const CFlashArguments& args, CConsoleWindow& window);
    ~CFlashSession();
    CFlashSession(const CFlashSession&) = delete;
    CFlashSession& operator=(const CFlashSession&) = delete;

    // The exit status: 0 downloaded, 1 the download failed, 2 the file was refused.
    int Run();
    const CFlashSummary& Summary() const { return m_summary; }

private:
    void UseSettings();
    void PrepareJob();
    CDownloadRequest MakeRequest() const;
    bool LoadImage();
    bool Download();
    void FollowRun();
    int Conclude(int nExitStatus, const char* pszOutcome);

    const CFlashArguments& m_args;
    CConsoleWindow& m_window;
    CProfileStore m_profile;
    CProgressCtrl m_progress;
    CConsoleJob m_job;              // after what its runs use, so it is stopped first
    CFlashSummary m_summary;
    bool m_bRan = false;            // the run ended and left its outcome
};
