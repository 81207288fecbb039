#include "cli/GangSession.h"

#include "job/ImageLoader.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr auto PUMP_PERIOD = std::chrono::milliseconds(50);

// Which port's exit status the run's is: a stop, then a refusal, a failure,
// a row not recorded, a count not stored; 0 only when every port has 0.
int Severity(int nExitStatus)
{
    switch (nExitStatus) {
    case EXIT_DOWNLOADED:
        return 0;
    case EXIT_NOT_COUNTED:
        return 1;
    case EXIT_NOT_RECORDED:
        return 2;
    case EXIT_FAILED:
        return 3;
    case EXIT_REFUSED:
        return 4;
    default:
        return 5;
    }
}

}  // namespace

CGangSession::CGangSession(const CFlashArguments& args, CFlashStation& station, std::FILE* pOut, bool bTerminal,
                           CDownloadRecord* pRecord)
    : m_args(args), m_pOut(pOut), m_bTerminal(bTerminal), m_board(pOut)
{
    for (const std::string& strPort : args.ports) {
        // On a terminal the windows only keep what they are shown; the board draws it.
        m_windows.push_back(std::make_unique<CConsoleWindow>(bTerminal ? nullptr : pOut, false));
        m_windows.back()->SetLinePrefix(strPort + ": ");
        m_sessions.push_back(std::make_unique<CFlashSession>(args, strPort, *m_windows.back(), station, pRecord));
    }
}

CGangSession::~CGangSession() = default;

int CGangSession::Run()
{
    Begin();
    FollowAll();
    Conclude();
    return m_summary.nExitStatus;
}

void CGangSession::Begin()
{
    for (auto& pSession : m_sessions)
        pSession->Begin();
    if (!m_bTerminal)
        return;
    if (m_sessions.front()->Summary().bImageLoaded) {
        const CImageFile& image = m_sessions.front()->Image();
        std::fprintf(m_pOut, "%s\n%s\n", ImageSizeText(image).c_str(), ImageCodeText(image).c_str());
    }
    DrawBoard();
}

void CGangSession::FollowAll()
{
    for (;;) {
        // One wait a round, on the first port still running; the others are only looked at.
        auto running = std::find_if(m_sessions.begin(), m_sessions.end(), [](auto& p) { return !p->Ended(); });
        if (running == m_sessions.end())
            break;
        (*running)->Follow(PUMP_PERIOD);
        for (auto it = running + 1; it != m_sessions.end(); ++it)
            (*it)->Follow(std::chrono::milliseconds(0));
        if (m_bTerminal)
            DrawBoard();
    }
}

void CGangSession::DrawBoard()
{
    std::vector<std::string> lines;
    for (auto& pSession : m_sessions)
        lines.push_back(BoardLine(*pSession));
    m_board.Draw(lines);
}

// "COM3  STM32F10x medium density  다운로드 중...  45%  12 s"
std::string CGangSession::BoardLine(CFlashSession& session)
{
    CConsoleWindow& window = session.Window();
    const CFlashSummary& summary = session.Summary();
    const std::string strChip = session.ChipName();
    std::string strLine = summary.strPort + "  " + (strChip.empty() ? "-" : strChip) + "  ";
    if (session.Ended()) {
        strLine += summary.strStatus;
        if (!summary.strElapsed.empty())
            strLine += "  진행시간: " + summary.strElapsed;
        return strLine;
    }
    strLine += window.Status() + "  " + std::to_string(window.ProgressPos()) + "%  " +
               std::to_string(window.Seconds()) + " s";
    return strLine;
}

void CGangSession::Conclude()
{
    m_summary = m_sessions.front()->Summary();
    m_summary.ports.clear();
    m_summary.nExitStatus = 0;
    m_summary.nTimeMs = 0;
    m_summary.nProgress = 100;
    for (auto& pSession : m_sessions) {
        const CFlashSummary& port = pSession->Summary();
        m_summary.ports.push_back(port);
        m_summary.nTimeMs = std::max(m_summary.nTimeMs, port.nTimeMs);
        m_summary.nProgress = std::min(m_summary.nProgress, port.nProgress);
        if (Severity(port.nExitStatus) > Severity(m_summary.nExitStatus)) {
            m_summary.nExitStatus = port.nExitStatus;
            m_summary.strOutcome = port.strOutcome;
            m_summary.strStatus = port.strStatus;
        }
        m_summary.nCount = std::max(m_summary.nCount, port.nCount);
    }
    m_summary.strElapsed.clear();
    m_summary.chip = CChipFacts{};
    m_summary.strChipUid.reset();
    const int nSucceeded = static_cast<int>(std::count_if(
        m_summary.ports.begin(), m_summary.ports.end(), [](const CFlashSummary& s) { return s.strOutcome == "success"; }));
    std::fprintf(m_pOut, "%d/%zu 완료\n", nSucceeded, m_summary.ports.size());
    std::fflush(m_pOut);
}
