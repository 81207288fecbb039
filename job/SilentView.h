// A view that shows nothing: a job given none writes here.
#pragma once

#include "job/RunView.h"

class CSilentView : public CRunView
{
public:
    void ShowStatus(const std::string&) override {}
    void ShowReason(const std::string&) override {}
    void ShowImageSize(const std::string&) override {}
    void ShowImageCode(const std::string&) override {}
    void ShowChip(const CChipFacts&) override {}
    void ShowCount(int) override {}
    void ShowElapsedSeconds(int) override {}
    void ShowFinalTime(const std::string&) override {}
    void StartProgress() override {}
    void ShowProgress(int) override {}
    void ShowIdle() override {}
    void FocusDownload() override {}
    void Beep() override {}
};
