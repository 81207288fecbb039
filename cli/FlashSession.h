// One headless download on one port: the settings and port map it was
// given, the image loaded and shown, the job's run followed on the console
// to its end. A gang run (cli/GangSession.h) has one session per port, each
// writing into a window of its own.
#pragma once

#include "app/ProfileStore.h"
#include "cli/ConsoleJob.h"
#include "cli/ConsoleWindow.h"
#include "cli/FlashArguments.h"
#include "cli/FlashSummary.h"
#include "job/DownloadRecord.h"
#include "ui/ProgressCtrl.h"

#include <chrono>

class CFlashSession
{
public:
    // window is g_pMainDlg for the whole session, or with bOwnWindow the
    // session's own (its job writes there); pRecord may be null.
    CFlashSession(const CFlashArguments& args, const std::string& strPort, CConsoleWindow& window,
                  bool bOwnWindow = false, CDownloadRecord* pRecord = nullptr);
    ~CFlashSession();
    CFlashSession(const CFlashSession&) = delete;
    CFlashSession& operator=(const CFlashSession&) = delete;

    // The exit status: 0 downloaded, 1 the download failed, 2 the file was refused.
    int Run();
    // Run in steps, for several sessions at once: Begin starts the download
    // (false when the session ended already), Follow waits at most period
    // for its end and shows what the run wrote; true once it has ended.
    bool Begin();
    bool Follow(std::chrono::milliseconds period);
    bool Ended() const { return m_bEnded; }

    const CFlashSummary& Summary() const { return m_summary; }
    CConsoleWindow& Window() { return m_window; }
    CChipFacts Chip() const { return m_job.Chip(); }

private:
    void UseSettings();
    void PrepareJob();
    CDownloadRequest MakeRequest() const;
    bool LoadImage();
    bool Request();
    void EndRun();
    int Conclude(int nExitStatus, const char* pszOutcome);

    using Clock = std::chrono::steady_clock;

    const CFlashArguments& m_args;
    const std::string m_strPort;
    CConsoleWindow& m_window;
    const bool m_bOwnWindow;
    CDownloadRecord* m_pRecord;
    CProfileStore m_profile;
    CProgressCtrl m_progress;
    CConsoleJob m_job;              // after what its runs use, so it is stopped first
    CFlashSummary m_summary;
    bool m_bRan = false;            // the run ended and left its outcome
    bool m_bEnded = false;          // the session concluded
    Clock::time_point m_start;
    Clock::time_point m_lastActivity;
};
