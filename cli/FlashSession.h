// One headless download: the settings and port map it was given, the image
// loaded and shown, the job's run followed on the console to its end.
#pragma once

#include "app/ProfileStore.h"
#include "cli/ConsoleJob.h"
#include "cli/ConsoleWindow.h"
#include "cli/FlashArguments.h"
#include "cli/FlashSummary.h"
#include "ui/ProgressCtrl.h"

#include <chrono>
#include <csignal>
#include <string>

// quorvel-flash's exit statuses.
constexpr int EXIT_DOWNLOADED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_NOT_COUNTED = 3;     // downloaded, but the count could not be stored
constexpr int EXIT_NO_SUMMARY = 4;      // downloaded and counted, but the summary could not be written
constexpr int EXIT_SIGNALLED = 128;     // plus the signal that stopped the run: 130 SIGINT, 143 SIGTERM

// Set by a signal handler to the signal: the run under way is stopped and
// concluded as "interrupted".
extern volatile std::sig_atomic_t g_nFlashStopSignal;

class CFlashSession
{
public:
    // window must be g_pMainDlg for the whole session.
    CFlashSession(const CFlashArguments& args, CConsoleWindow& window);
    ~CFlashSession();
    CFlashSession(const CFlashSession&) = delete;
    CFlashSession& operator=(const CFlashSession&) = delete;

    // The exit status: EXIT_DOWNLOADED, EXIT_FAILED, EXIT_REFUSED (the file),
    // EXIT_NOT_COUNTED or EXIT_SIGNALLED + the signal.
    int Run();
    const CFlashSummary& Summary() const { return m_summary; }

    // Tests: another link than the port, a shorter silence before giving up.
    void UseLink(CSerialLink* pLink) { m_job.UseLink(pLink); }
    void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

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
    std::string m_strStopText;      // why the run was stopped before its end, "" when it was not
    std::chrono::milliseconds m_stallLimit;
};
