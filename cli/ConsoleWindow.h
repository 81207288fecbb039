// A run's view on a console. The worker's writes only queue a small
// record (they are on the download's hot path); the main thread shows them
// with Pump, in order: status texts as lines, the progress bar redrawn in
// place on a terminal, plain progress lines every 10 % otherwise. A gang run
// gives each port a window of its own: off a terminal its lines carry the
// port as a prefix; on a terminal it writes nothing (pOut null) and the
// board (cli/GangBoard.h) draws what it holds.
#pragma once

#include "job/RunView.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class CConsoleWindow : public CRunView
{
public:
    // pOut null: a window that only keeps what it was shown.
    CConsoleWindow(std::FILE* pOut, bool bTerminal);

    void ShowStatus(const std::string& strText) override;
    // A note is printed as a line of its own after the text it explains.
    void ShowReason(const std::string& strReason) override;
    void ShowImageSize(const std::string& strText) override;
    void ShowImageCode(const std::string& strText) override;
    // "칩: ..." in its place among the status lines.
    void ShowChip(const CChipFacts& chip) override;
    void ShowCount(int nCount) override;
    void ShowElapsedSeconds(int nSeconds) override;
    void ShowFinalTime(const std::string& strTime) override;
    void StartProgress() override;
    void ShowProgress(int nPercent) override;
    void ShowIdle() override {}
    void FocusDownload() override {}
    void Beep() override;
    // Any thread: a line of its own, printed in order with the status texts.
    void PostLine(const std::string& strLine);

    // Main thread only from here on. true when the window was written since the last Pump.
    bool Pump();
    // Leaves the bar, if one is drawn, on a line of its own.
    void Finish();
    void PrintLine(const std::string& strLine);
    // Whether the count the run shows is printed (it means something only with a settings file).
    void PrintCount(bool bPrint) { m_bPrintCount = bPrint; }
    // What the run showed, as of the last Pump ("" when nothing).
    const std::string& Status() const { return m_strStatus; }
    const std::string& Elapsed() const { return m_strElapsed; }
    const std::string& Count() const { return m_strCount; }
    const std::string& ChipName() const { return m_strChipName; }
    int ProgressPos() const { return m_nPos; }
    int Seconds() const { return m_nSeconds; }
    // Put in front of every line written ("COM3: ").
    void SetLinePrefix(const std::string& strPrefix) { m_strPrefix = strPrefix; }

private:
    enum EKind { StatusCall, ReasonCall, CountCall, SecondsCall, TimeCall, RangeCall, PosCall, BeepCall, LineCall, ChipCall };
    struct CCall
    {
        EKind eKind;
        int nValue;
        std::string strText;
    };

    void Post(CCall call);
    void Show(const CCall& call);
    void ShowPos(int nPos);
    void DrawBar();
    void ClearBar();
    void Write(const std::string& strText);
    void Flush();

    std::FILE* m_pOut;
    bool m_bTerminal;
    bool m_bPrintCount = false;
    std::string m_strPrefix;
    bool m_bLineStart = true;

    std::mutex m_mutex;
    std::vector<CCall> m_queue;

    std::string m_strStatus;
    std::string m_strElapsed;
    std::string m_strCount;
    std::string m_strChipName;
    bool m_bBarActive = false;      // the run has set the bar's range
    bool m_bBarDrawn = false;       // the cursor stands at the end of a drawn bar
    bool m_bBarDirty = false;
    int m_nPos = 0;
    int m_nSeconds = 0;
    int m_nPrintedDecade = 0;
};
