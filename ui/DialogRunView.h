// The main dialog as a run's view: each call is the same window write the
// dialog has always had (the status text and its note, the size and code
// lines, the count, the elapsed time, the progress bar, the download
// button, the beep), through the window services of the dialog.
#pragma once

#include "job/RunView.h"
#include "ui/WindowServices.h"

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

private:
    CWindowServices& m_window;
};
