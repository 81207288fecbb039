// A run's view that times each call into another view.
#pragma once

#include "TimedLink.h"
#include "job/RunView.h"

#include <chrono>

class CTimedView : public CRunView
{
public:
    explicit CTimedView(CRunView& inner) : m_inner(inner) {}

    void ShowStatus(const std::string& strText) override { Timed([&] { m_inner.ShowStatus(strText); }); }
    void ShowReason(const std::string& strReason) override { Timed([&] { m_inner.ShowReason(strReason); }); }
    void ShowImageSize(const std::string& strText) override { Timed([&] { m_inner.ShowImageSize(strText); }); }
    void ShowImageCode(const std::string& strText) override { Timed([&] { m_inner.ShowImageCode(strText); }); }
    void ShowChip(const CChipFacts& chip) override { Timed([&] { m_inner.ShowChip(chip); }); }
    void ShowCount(int nCount) override { Timed([&] { m_inner.ShowCount(nCount); }); }
    void ShowElapsedSeconds(int nSeconds) override { Timed([&] { m_inner.ShowElapsedSeconds(nSeconds); }); }
    void ShowFinalTime(const std::string& strTime) override { Timed([&] { m_inner.ShowFinalTime(strTime); }); }
    void StartProgress() override { Timed([&] { m_inner.StartProgress(); }); }
    void ShowProgress(int nPercent) override { Timed([&] { m_inner.ShowProgress(nPercent); }); }
    void ShowIdle() override { Timed([&] { m_inner.ShowIdle(); }); }
    void FocusDownload() override { Timed([&] { m_inner.FocusDownload(); }); }
    void Beep() override { Timed([&] { m_inner.Beep(); }); }

    COperationTime m_calls;

private:
    template <typename F>
    void Timed(F f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        const auto spent = std::chrono::steady_clock::now() - start;
        m_calls.Add(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
    }

    CRunView& m_inner;
};
