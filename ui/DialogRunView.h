// The main dialog as a run's view: each call is the same window write the
// dialog has always had (the status text and its note, the size and code
// lines, the count, the elapsed time, the progress bar, the download
// button, the beep), through the window services of the dialog.
#pragma once

#include "job/RunView.h"
#include "ui/WindowServices.h"

#include <mutex>
#include <string>

class CDialogRunView : public CRunView
{
public:
    explicit CDialogRunView(CWindowServices& window) : m_window(window) {}

    void ShowStatus(const std::string& strText) override;
    void ShowReason(const std::string& strReason) override;
    void ShowImageSize(const std::string& strText) override;
    void ShowImageCode(const std::string& strText) override;
    void ShowChip(const CChipFacts&) override {}
    void ShowCount(int nCount) override;
    void ShowElapsedSeconds(int nSeconds) override;
    void ShowFinalTime(const std::string& strTime) override;
    void StartProgress() override;
    void ShowProgress(int nPercent) override;
    void ShowIdle() override;
    void FocusDownload() override;
    void Beep() override;
    // A plant's record: the rows of this station not forwarded yet, as a
    // line of the status's note under its reason.
    void ShowRowsWaiting(long long nRows);
    static std::string RowsWaitingText(long long nRows);

private:
    void ShowTip();

    CWindowServices& m_window;
    std::mutex m_tipMutex;      // the reason comes from the worker, the rows from the window's clock
    std::string m_strReason;
    std::string m_strWaiting;
};
