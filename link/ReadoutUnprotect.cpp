// Removes the chip's readout protection before programming.
#include "job/DownloadJob.h"

namespace
{
constexpr uint8_t CMD_READOUT_UNPROTECT = 0x92;
}

bool CDownloadJob::Unprotect()
{
    ShowText(m_nStatusId, "연결중...");
    if (!Synchronise())
        return false;
    ShowText(m_nStatusId, "프로텍션 해제 중...");
    uint8_t frame[2] = {CMD_READOUT_UNPROTECT};
    if (!SendFrame(frame, 1)) {
        ReportFailure("프로텍션 해제 명령 오류!");
        return false;
    }
    // The second acknowledge says the protection is gone; no purge before
    // it, or it would be thrown away.
    uint8_t nReply = 0;
    if (Link().Read(&nReply, 1) != 1 || nReply != ACK) {
        ReportFailure("프로텍션 해제 실행 오류!");
        return false;
    }
    return true;
}
