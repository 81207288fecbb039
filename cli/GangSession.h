// Several ports in one run: a session per port, all downloading at once,
// each job writing into a window of its own (its view). On a
// terminal the board shows one line per port; otherwise every port's lines
// are printed as they come, each with its port in front.
#pragma once

#include "cli/ConsoleWindow.h"
#include "cli/FlashArguments.h"
#include "cli/FlashSession.h"
#include "cli/FlashSummary.h"
#include "cli/GangBoard.h"
#include "job/DownloadRecord.h"

#include <cstdio>
#include <memory>
#include <vector>

class CGangSession
{
public:
    CGangSession(const CFlashArguments& args, CFlashStation& station, std::FILE* pOut, bool bTerminal,
                 CDownloadRecord* pRecord);
    ~CGangSession();
    CGangSession(const CGangSession&) = delete;
    CGangSession& operator=(const CGangSession&) = delete;

    // 0 when every port downloaded, else the worst port's exit status.
    int Run();
    const CFlashSummary& Summary() const { return m_summary; }

private:
    void Begin();
    void FollowAll();
    void DrawBoard();
    std::string BoardLine(CFlashSession& session);
    void Conclude();

    const CFlashArguments& m_args;
    std::FILE* m_pOut;
    const bool m_bTerminal;
    CGangBoard m_board;
    std::vector<std::unique_ptr<CConsoleWindow>> m_windows;
    std::vector<std::unique_ptr<CFlashSession>> m_sessions;     // after the windows they write into
    CFlashSummary m_summary;
};
