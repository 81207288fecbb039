// The line's rate of a run: the one asked for, or with --baud=auto the
// ladder, fastest first. The bootloader keeps the rate of its first 0x7F
// until it is reset, so a slower rate can be tried only after a reset: with
// boot lines the run resets the chip through them and steps down; without,
// it tries one rate and says that the board must be reset first.
#include "job/DownloadJob.h"

#include <algorithm>

uint32_t CDownloadJob::FirstBaud() const
{
    return m_request.nBaud == AUTO_BAUD ? BaudLadder().front() : m_request.nBaud;
}

bool CDownloadJob::CanStepDown() const
{
    const std::vector<uint32_t>& ladder = BaudLadder();
    return m_request.nBaud == AUTO_BAUD && !m_request.bootLines.EnterSteps().empty() &&
           std::find(ladder.begin(), ladder.end(), m_run.nBaud) + 1 < ladder.end();
}

// The next rate down, and the chip reset into its bootloader to time it afresh.
bool CDownloadJob::StepDown()
{
    if (!CanStepDown())
        return false;
    const std::vector<uint32_t>& ladder = BaudLadder();
    const uint32_t nNext = *(std::find(ladder.begin(), ladder.end(), m_run.nBaud) + 1);
    if (!Link().SetBaud(nNext))
        return false;
    m_run.nBaud = nNext;
    return RunLineSteps(m_request.bootLines.EnterSteps());
}

bool CDownloadJob::FailToConnect()
{
    if (m_run.nBaud <= DEFAULT_BAUD)
        return Fail("연결할 수 없습니다!");
    ReportFailure("연결할 수 없습니다!", std::to_string(m_run.nBaud) +
                                              " bps 실패: 칩이 이 속도에 맞춰져 있습니다. 보드를 리셋한 뒤 더 느린 속도로 하세요.");
    return false;
}
