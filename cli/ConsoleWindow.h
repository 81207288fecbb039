// The window services on a console. The worker's writes only queue a small
// record (they are on the download's hot path); the main thread shows them
// with Pump, in order: status texts as lines, the progress bar redrawn in
// place on a terminal, plain progress lines every 10 % otherwise. A gang run
// gives each port a window of its own: off a terminal its lines carry the
// port as a prefix; on a terminal it writes nothing (pOut null) and the
// board (cli/GangBoard.h) draws what it holds.
#pragma once

#include "ui/WindowServices.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CConsoleWindow : public CWindowServices
{
public:
    // pOut null: a window that only keeps what it was shown.
    CConsoleWindow(std::FILE* pOut, bool bTerminal);

    void SetDlgItemText(int nId, const char* pszText) override;
    void SetDlgItemInt(int nId, int nValue, bool bSigned = true) override;
    intptr_t SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
    void EnableDlgItem(int, bool) override {}
    void FocusDlgItem(int) override {}
    void MessageBeep(unsigned nType) override;
    // Any thread: a line of its own, printed in order with the status texts.
    void PostLine(const std::string& strLine);
    // A note is printed as a line of its own after the text it explains.
    void SetDlgItemTip(int nId, const char* pszText) override;

    // Main thread only from here on. true when the window was written since the last Pump.
    bool Pump();
    // Leaves the bar, if one is drawn, on a line of its own.
    void Finish();
    void PrintLine(const std::string& strLine);
    // Whether the count the run shows is printed (it means something only with a settings file).
    void ShowCount(bool bShow) { m_bShowCount = bShow; }
    // What control nId shows after the last Pump ("" when nothing).
    std::string Text(int nId) const;
    int ProgressPos() const { return m_nPos; }
    int Seconds() const { return m_nSeconds; }
    // Put in front of every line written ("COM3: ").
    void SetLinePrefix(const std::string& strPrefix) { m_strPrefix = strPrefix; }

private:
    enum EKind { TextCall, IntCall, RangeCall, PosCall, BeepCall, LineCall, TipCall };
    struct CCall
    {
        EKind eKind;
        int nId;
        int nValue;
        std::string strText;
    };

    void Post(CCall call);
    void Show(const CCall& call);
    void ShowText(int nId, const std::string& strText);
    void ShowPos(int nPos);
    void DrawBar();
    void ClearBar();
    void Write(const std::string& strText);
    void Flush();

    std::FILE* m_pOut;
    bool m_bTerminal;
    bool m_bShowCount = false;
    std::string m_strPrefix;
    bool m_bLineStart = true;

    std::mutex m_mutex;
    std::vector<CCall> m_queue;

    std::map<int, std::string> m_texts;
    bool m_bBarActive = false;      // the run has set the bar's range
    bool m_bBarDrawn = false;       // the cursor stands at the end of a drawn bar
    bool m_bBarDirty = false;
    int m_nPos = 0;
    int m_nSeconds = 0;
    int m_nPrintedDecade = 0;
};
