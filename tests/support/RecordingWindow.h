// A window that keeps every write of the job, in order, for the tests.
// Thread-safe: the worker writes while the test thread reads.
#pragma once

#include "ui/DialogRunView.h"
#include "ui/WindowServices.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct CWindowCall
{
    enum EKind { Text, Int, Range, Pos, Enable, Focus, Beep, Tip } eKind;
    int nId;
    std::string strText;    // Text, Tip
    int64_t nValue;         // Int, Pos, Enable (1/0), Range (high word), Beep (type)

    std::string Describe() const;
};

class CRecordingWindow : public CWindowServices
{
public:
    void SetDlgItemText(int nId, const char* pszText) override;
    void SetDlgItemInt(int nId, int nValue, bool bSigned = true) override;
    intptr_t SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
    void EnableDlgItem(int nId, bool bEnable) override;
    void FocusDlgItem(int nId) override;
    void MessageBeep(unsigned nType) override;
    void SetDlgItemTip(int nId, const char* pszText) override;

    std::vector<CWindowCall> Calls() const;
    // What control nId was given, in order: texts, and numbers as decimal text.
    std::vector<std::string> Shown(int nId) const;
    // The last thing control nId was given ("" when nothing).
    std::string Last(int nId) const;
    // The positions the progress bar was moved to, in order.
    std::vector<int> ProgressPositions() const;
    int Beeps() const;
    // The notes control nId was given, in order ("" for a note removed).
    std::vector<std::string> Tips(int nId) const;
    void Clear();
    // Every call, one a line, for failure messages.
    std::string Dump() const;

private:
    void Add(CWindowCall call);

    mutable std::mutex m_mutex;
    std::vector<CWindowCall> m_calls;
};

// A recorder behind the main dialog's view: a run's writes as the dialog
// makes them, for a job given View().
class CRecordingDialog
{
public:
    CRecordingWindow& operator*() { return m_window; }
    CRecordingWindow* operator->() { return &m_window; }
    CRunView* View() { return &m_view; }

private:
    CRecordingWindow m_window;
    CDialogRunView m_view{m_window};
};
