#include "RecordingWindow.h"

#include "ui/ProgressMessage.h"

#include <sstream>

std::string CWindowCall::Describe() const
{
    static const char* const names[] = {"Text", "Int", "Range", "Pos", "Enable", "Focus", "Beep", "Tip"};
    std::ostringstream out;
    out << names[eKind] << '(' << nId;
    if (eKind == Text || eKind == Tip)
        out << ", \"" << strText << '"';
    else if (eKind != Focus)
        out << ", " << nValue;
    out << ')';
    return out.str();
}

void CRecordingWindow::SetDlgItemText(int nId, const char* pszText)
{
    Add({CWindowCall::Text, nId, pszText ? pszText : "", 0});
}

void CRecordingWindow::SetDlgItemInt(int nId, int nValue, bool bSigned)
{
    int64_t n = bSigned ? nValue : static_cast<int64_t>(static_cast<uint32_t>(nValue));
    Add({CWindowCall::Int, nId, {}, n});
}

intptr_t CRecordingWindow::SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam)
{
    const CProgressMessage message = CProgressMessage::Decode(nMsg, wParam, lParam);
    if (message.eKind == CProgressMessage::Range)
        Add({CWindowCall::Range, nId, {}, message.nHigh});
    else if (message.eKind == CProgressMessage::Pos)
        Add({CWindowCall::Pos, nId, {}, message.nPos});
    return 0;
}

void CRecordingWindow::EnableDlgItem(int nId, bool bEnable)
{
    Add({CWindowCall::Enable, nId, {}, bEnable ? 1 : 0});
}

void CRecordingWindow::FocusDlgItem(int nId)
{
    Add({CWindowCall::Focus, nId, {}, 0});
}

void CRecordingWindow::MessageBeep(unsigned nType)
{
    Add({CWindowCall::Beep, 0, {}, nType});
}

void CRecordingWindow::SetDlgItemTip(int nId, const char* pszText)
{
    Add({CWindowCall::Tip, nId, pszText ? pszText : "", 0});
}

void CRecordingWindow::Add(CWindowCall call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<CWindowCall> CRecordingWindow::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> CRecordingWindow::Shown(int nId) const
{
    std::vector<std::string> shown;
    for (const CWindowCall& call : Calls()) {
        if (call.nId != nId)
            continue;
        if (call.eKind == CWindowCall::Text)
            shown.push_back(call.strText);
        else if (call.eKind == CWindowCall::Int)
            shown.push_back(std::to_string(call.nValue));
    }
    return shown;
}

std::string CRecordingWindow::Last(int nId) const
{
    std::vector<std::string> shown = Shown(nId);
    return shown.empty() ? std::string() : shown.back();
}

std::vector<int> CRecordingWindow::ProgressPositions() const
{
    std::vector<int> positions;
    for (const CWindowCall& call : Calls())
        if (call.eKind == CWindowCall::Pos)
            positions.push_back(static_cast<int>(call.nValue));
    return positions;
}

int CRecordingWindow::Beeps() const
{
    int n = 0;
    for (const CWindowCall& call : Calls())
        n += call.eKind == CWindowCall::Beep;
    return n;
}

std::vector<std::string> CRecordingWindow::Tips(int nId) const
{
    std::vector<std::string> tips;
    for (const CWindowCall& call : Calls())
        if (call.eKind == CWindowCall::Tip && call.nId == nId)
            tips.push_back(call.strText);
    return tips;
}

void CRecordingWindow::Clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::string CRecordingWindow::Dump() const
{
    std::string text;
    for (const CWindowCall& call : Calls())
        text += call.Describe() + '\n';
    return text;
}
