// One headless download on one port: the station's count and port map, the
// image loaded and shown, the job's run followed on the console to its end.
// A gang run (cli/GangSession.h) has one session per port, each writing
// into a window of its own.
#pragma once

#include "cli/ConsoleJob.h"
#include "cli/ConsoleWindow.h"
#include "cli/FlashArguments.h"
#include "cli/FlashStation.h"
#include "cli/FlashSummary.h"
#include "job/DownloadRecord.h"

#include <chrono>
#include <csignal>
#include <string>

// quorvel-flash's exit statuses.
constexpr int EXIT_DOWNLOADED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_NOT_COUNTED = 3;     // downloaded, but the count could not be stored
constexpr int EXIT_NO_SUMMARY = 4;      // downloaded and counted, but the summary could not be written
constexpr int EXIT_NOT_RECORDED = 5;    // downloaded, but the record could not keep its row
constexpr int EXIT_SIGNALLED = 128;     // plus the signal that stopped the run: 130 SIGINT, 143 SIGTERM

// Set by a signal handler to the signal: the run under way is stopped and
// concluded as "interrupted".
extern volatile std::sig_atomic_t g_nFlashStopSignal;

class CFlashSession
{
public:
    // The job writes into window; pRecord may be null.
    CFlashSession(const CFlashArguments& args, const std::string& strPort, CConsoleWindow& window,
                  CFlashStation& station, CDownloadRecord* pRecord = nullptr);
    ~CFlashSession();
    CFlashSession(const CFlashSession&) = delete;
    CFlashSession& operator=(const CFlashSession&) = delete;

    // The exit status: EXIT_DOWNLOADED, EXIT_FAILED, EXIT_REFUSED (the file),
    // EXIT_NOT_COUNTED, EXIT_NOT_RECORDED or EXIT_SIGNALLED + the signal.
    int Run();
    // Run in steps, for several sessions at once: Begin starts the download
    // (false when the session ended already), Follow waits at most period
    // for its end and shows what the run wrote; true once it has ended.
    bool Begin();
    bool Follow(std::chrono::milliseconds period);
    bool Ended() const { return m_bEnded; }

    const CFlashSummary& Summary() const { return m_summary; }
    CConsoleWindow& Window() { return m_window; }
    const CImageFile& Image() { return m_job.Image(); }
    // The chip's name once the run has identified it ("" before); main thread.
    const std::string& ChipName() const { return m_window.ChipName(); }

    // Tests: another link than the port, a shorter silence before giving up.
    void UseLink(CSerialLink* pLink) { m_job.UseLink(pLink); }
    void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

private:
    void UseSettings();
    void PrepareJob();
    CDownloadRequest MakeRequest() const;
    bool LoadImage();
    bool Request();
    bool Stopped();
    void EndRun();
    int Conclude(int nExitStatus, const char* pszOutcome);

    using Clock = std::chrono::steady_clock;

    const CFlashArguments& m_args;
    const std::string m_strPort;
    CConsoleWindow& m_window;
    CFlashStation& m_station;
    CDownloadRecord* m_pRecord;
    CConsoleJob m_job;              // after what its runs use, so it is stopped first
    CFlashSummary m_summary;
    bool m_bRan = false;            // the run ended and left its outcome
    std::string m_strStopText;      // why the run was stopped before its end, "" when it was not
    std::chrono::milliseconds m_stallLimit;
    bool m_bEnded = false;          // the session concluded
    Clock::time_point m_start;
    Clock::time_point m_lastActivity;
};
