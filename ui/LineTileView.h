// One tile of the line window as a run's view: the step, the chip, the
// progress and the time go to the tile's own controls; the image's size
// and code to the window's, which every tile shares. The count is shown by
// the window itself (several runs raise it at once).
#pragma once

#include "job/RunView.h"
#include "ui/WindowServices.h"

class CLineTileView : public CRunView
{
public:
    CLineTileView(CWindowServices& window, int nTile) : m_window(window), m_nTile(nTile) {}

    void ShowStatus(const std::string& strText) override;
    void ShowReason(const std::string& strReason) override;
    void ShowImageSize(const std::string& strText) override;
    void ShowImageCode(const std::string& strText) override;
    void ShowChip(const CChipFacts& chip) override;
    void ShowCount(int) override {}
    void ShowElapsedSeconds(int nSeconds) override;
    void ShowFinalTime(const std::string& strTime) override;
    void StartProgress() override;
    void ShowProgress(int nPercent) override;
    void ShowIdle() override;
    // Several tiles end at once: none takes the focus from the operator.
    void FocusDownload() override {}
    void Beep() override;

private:
    int Id(int nPart) const;

    CWindowServices& m_window;
    const int m_nTile;
};
