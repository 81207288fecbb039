#include "cli/ConsoleWindow.h"


#include <algorithm>

namespace {

constexpr int BAR_CELLS = 30;

}  // namespace

CConsoleWindow::CConsoleWindow(std::FILE* pOut, bool bTerminal) : m_pOut(pOut), m_bTerminal(bTerminal)
{
}

void CConsoleWindow::ShowStatus(const std::string& strText)
{
    Post({StatusCall, 0, strText});
}

void CConsoleWindow::ShowReason(const std::string& strReason)
{
    Post({ReasonCall, 0, strReason});
}

// The size and code are printed by whoever loads the image, when it is taken.
void CConsoleWindow::ShowImageSize(const std::string&) {}

void CConsoleWindow::ShowImageCode(const std::string&) {}

void CConsoleWindow::ShowChip(const CChipFacts& chip)
{
    Post({ChipCall, 0, chip.Name()});
    Post({LineCall, 0, DescribeChip(chip)});
}

void CConsoleWindow::ShowCount(int nCount)
{
    Post({CountCall, nCount, std::to_string(nCount)});
}

void CConsoleWindow::ShowElapsedSeconds(int nSeconds)
{
    Post({SecondsCall, nSeconds, std::to_string(nSeconds)});
}

void CConsoleWindow::ShowFinalTime(const std::string& strTime)
{
    Post({TimeCall, 0, strTime});
}

void CConsoleWindow::StartProgress()
{
    Post({RangeCall, 100, {}});
}

void CConsoleWindow::ShowProgress(int nPercent)
{
    Post({PosCall, nPercent, {}});
}

void CConsoleWindow::Beep()
{
    Post({BeepCall, 0, {}});
}

void CConsoleWindow::PostLine(const std::string& strLine)
{
    Post({LineCall, 0, strLine});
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

void CConsoleWindow::Show(const CCall& call)
{
    switch (call.eKind) {
    case StatusCall:
        m_strStatus = call.strText;
        PrintLine(call.strText);
        m_nPrintedDecade = 0;
        break;
    case ReasonCall:
        if (!call.strText.empty())
            PrintLine(call.strText);
        break;
    case CountCall:
        m_strCount = call.strText;
        if (m_bPrintCount)
            PrintLine("갯수: " + call.strText);
        break;
    case SecondsCall:
        m_nSeconds = call.nValue;
        [[fallthrough]];
    case TimeCall:
        m_strElapsed = call.strText;
        m_bBarDirty = true;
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
    case ChipCall:
        m_strChipName = call.strText;
        break;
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
