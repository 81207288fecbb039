// One download, from the port's open to the row kept: opens the port, puts
// the chip into its bootloader where the board is wired for it, removes the
// readout protection when asked, programs, counts the success and closes.
// The run's state lives here and ends with it; the job that carries the run
// publishes its outcome.
#pragma once

#include "image/ImageFile.h"
#include "job/DownloadOutcome.h"
#include "job/DownloadRequest.h"
#include "job/RunParts.h"
#include "job/Stopwatch.h"

#include <cstdint>

class CDownloadRun
{
public:
    CDownloadRun(const CRunParts& parts, const CImageFile& image, const CDownloadRequest& request);

    // An abort (CJobAborted) or any other exception still closes the port
    // and keeps the row, then passes on.
    void Execute();
    const CDownloadOutcome& Outcome() const { return m_outcome; }

private:
    void Run();
    bool OpenPort();
    void NoteSlowAdapter();
    bool EnterBootloader();
    void CountSuccess();
    void Finish(bool bEarly);
    void End(bool bShow);

    const CRunParts m_parts;
    CJobView& m_view;
    const CImageFile& m_image;
    const CDownloadRequest& m_request;
    CDownloadOutcome m_outcome;
    const CCalendarTime m_startedAt;
    uint64_t m_nDeadline = 0;
};
