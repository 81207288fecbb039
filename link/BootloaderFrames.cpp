// The one exchange of the bootloader link: complete a frame, send it, read
// one reply byte. The sync, tried twice, is shared by Program and Unprotect.
#include "job/DownloadJob.h"

namespace
{
constexpr uint8_t SYNC = 0x7F;
constexpr int SYNC_TRIES = 2;
}

bool CDownloadJob::SendFrame(uint8_t* pBuf, uint32_t n)
{
    if (n == 1) {
        pBuf[1] = pBuf[0] ^ 0xFF;
    } else if (n >= 2) {
        uint8_t x = pBuf[0];
        for (uint32_t i = 1; i < n; ++i)
            x ^= pBuf[i];
        pBuf[n] = x;
    }
    // The purge throws away a late answer to an earlier frame, so it cannot
    // pass for the answer to this one.
    Link().Purge();
    Link().Write(pBuf, n + 1, nullptr);
    uint8_t nReply = 0;
    return Link().Read(&nReply, 1) == 1 && nReply == ACK;
}

bool CDownloadJob::Synchronise()
{
    for (int nTry = 0; nTry < SYNC_TRIES; ++nTry) {
        uint8_t frame[1] = {SYNC};
        if (SendFrame(frame, 0))
            return true;
        ShowElapsedSeconds();
    }
    ReportFailure("연결할 수 없습니다!");
    return false;
}
