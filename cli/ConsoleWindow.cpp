#include "cli/ConsoleWindow.h"

#include "res/Resource.h"
#include "ui/ProgressMessage.h"

#include <algorithm>

namespace {

constexpr int BAR_CELLS = 30;

}  // namespace

CConsoleWindow::CConsoleWindow(std::FILE* pOut, bool bTerminal) : m_pOut(pOut), m_bTerminal(bTerminal)
{
}

void CConsoleWindow::SetDlgItemText(int nId, const char* pszText)
{
    Post({TextCall, nId, 0, pszText ? pszText : ""});
}

void CConsoleWindow::SetDlgItemInt(int nId, int nValue, bool bSigned)
{
    std::string strText = bSigned ? std::to_string(nValue) : std::to_string(static_cast<unsigned>(nValue));
    Post({IntCall, nId, nValue, std::move(strText)});
}

intptr_t CConsoleWindow::SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam)
{
    const CProgressMessage message = CProgressMessage::Decode(nMsg, wParam, lParam);
    if (message.eKind == CProgressMessage::Range)
        Post({RangeCall, nId, message.nHigh, {}});
    else if (message.eKind == CProgressMessage::Pos)
        Post({PosCall, nId, message.nPos, {}});
    return 0;
}

void CConsoleWindow::MessageBeep(unsigned)
{
    Post({BeepCall, 0, 0, {}});
}

void CConsoleWindow::PostLine(const std::string& strLine)
{
    Post({LineCall, 0, 0, strLine});
}

void CConsoleWindow::SetDlgItemTip(int nId, const char* pszText)
{
    Post({TipCall, nId, 0, pszText ? pszText : ""});
}

void CConsoleWindow::Post(CCall call)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(call));
}

bool CConsoleWindow::Pump()
{
    std::vector<CCall> calls;
    {
        std::lock_guard lock(m_mutex);
        calls.swap(m_queue);
    }
    for (const CCall& call : calls)
        Show(call);
    if (m_bTerminal && m_bBarActive && m_bBarDirty)
        DrawBar();
    Flush();
    return !calls.empty();
}

void CConsoleWindow::Finish()
{
    Pump();
    if (m_bBarDrawn)
        Write("\n");
    m_bBarDrawn = false;
    m_bBarActive = false;
    Flush();
}

void CConsoleWindow::PrintLine(const std::string& strLine)
{
    ClearBar();
    Write(strLine + "\n");
    m_bBarDirty = true;
    Flush();
}

std::string CConsoleWindow::Text(int nId) const
{
    auto it = m_texts.find(nId);
    return it == m_texts.end() ? std::string() : it->second;
}

void CConsoleWindow::Show(const CCall& call)
{
    switch (call.eKind) {
    case TextCall:
    case IntCall:
        if (call.eKind == IntCall && call.nId == IDC_ELAPSED)
            m_nSeconds = call.nValue;
        ShowText(call.nId, call.strText);
        break;
    case RangeCall:
        m_bBarActive = true;
        m_bBarDirty = true;
        break;
    case PosCall:
        ShowPos(call.nValue);
        break;
    case BeepCall:
        if (m_bTerminal)
            Write("\a");
        break;
    case LineCall:
        PrintLine(call.strText);
        break;
    case TipCall:
        if (!call.strText.empty())
            PrintLine(call.strText);
        break;
    }
}

void CConsoleWindow::ShowText(int nId, const std::string& strText)
{
    m_texts[nId] = strText;
    if (nId == IDC_STATUS) {
        PrintLine(strText);
        m_nPrintedDecade = 0;
    } else if (nId == IDC_COUNT && m_bShowCount) {
        PrintLine("갯수: " + strText);
    } else if (nId == IDC_ELAPSED) {
        m_bBarDirty = true;
    }
}

void CConsoleWindow::ShowPos(int nPos)
{
    nPos = std::clamp(nPos, 0, 100);
    if (nPos < m_nPos)
        m_nPrintedDecade = 0;
    m_nPos = nPos;
    m_bBarDirty = true;
    if (m_bTerminal || nPos / 10 <= m_nPrintedDecade)
        return;
    m_nPrintedDecade = nPos / 10;
    Write(std::to_string(nPos) + "% (" + std::to_string(m_nSeconds) + " s)\n");
}

void CConsoleWindow::DrawBar()
{
    int nFilled = m_nPos * BAR_CELLS / 100;
    std::string strLine = "\r\033[K[" + std::string(nFilled, '#') + std::string(BAR_CELLS - nFilled, '.') + "] ";
    std::string strPercent = std::to_string(m_nPos);
    strLine += std::string(3 - std::min<size_t>(3, strPercent.size()), ' ') + strPercent + "%  ";
    strLine += "진행시간: " + std::to_string(m_nSeconds) + " s";
    Write(strLine);
    m_bBarDrawn = true;
    m_bBarDirty = false;
}

void CConsoleWindow::ClearBar()
{
    if (m_bBarDrawn)
        Write("\r\033[K");
    m_bBarDrawn = false;
}

void CConsoleWindow::Write(const std::string& strText)
{
    if (!m_pOut)
        return;
    if (m_bLineStart)
        std::fwrite(m_strPrefix.data(), 1, m_strPrefix.size(), m_pOut);
    std::fwrite(strText.data(), 1, strText.size(), m_pOut);
    m_bLineStart = !strText.empty() && strText.back() == '\n';
}

void CConsoleWindow::Flush()
{
    if (m_pOut)
        std::fflush(m_pOut);
}
