// The view as a job writes to it: every write first gives way to the
// worker's abort (a run whose stop has run out of grace ends at its next
// write), and the status's note is removed only where one is shown.
#pragma once

#include "job/DownloadOutcome.h"
#include "job/RunHost.h"
#include "job/RunView.h"
#include "job/SilentView.h"

#include <atomic>
#include <cstdint>
#include <string>

class CJobView
{
public:
    explicit CJobView(CRunHost& host) : m_host(host) {}

    // Where the writes go from now on; null shows nothing.
    void Use(CRunView* pView) { m_pView = pView ? pView : &m_silent; }

    void ShowStatus(const std::string& strText);
    void ShowReason(const std::string& strReason);
    void ClearReason();
    void ShowImageSize(const std::string& strText);
    void ShowImageCode(const std::string& strText);
    void ShowChip(const CChipFacts& chip);
    void ShowCount(int nCount);
    void ShowElapsedSeconds(int nSeconds);
    void ShowFinalTime(uint32_t nMillis);
    void StartProgress();
    void ShowProgress(uint32_t nPercent);
    void ShowIdle();
    void FocusDownload();
    void BeepOnce();
    void BeepThrice();
    // The failure's text on the status line and in outcome; strReason, if
    // any, as its note; three beeps.
    void ReportFailure(CDownloadOutcome& outcome, const std::string& strText, const std::string& strReason = {});

private:
    CRunView& View() const;

    CRunHost& m_host;
    CSilentView m_silent;
    CRunView* m_pView = &m_silent;
    std::atomic<bool> m_bReasonShown{false};
};
