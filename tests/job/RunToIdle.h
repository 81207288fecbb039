// One download through a job's worker, from the request to the worker being
// idle again: what the job tests script a chip for.
#pragma once

#include "job/DownloadJob.h"

#include "WaitHelpers.h"

#include <gtest/gtest.h>

// The worker is started on the first run (bStarted says whether it was).
inline void RunToIdle(CDownloadJob& job, const CDownloadRequest& request, bool& bStarted)
{
    if (!bStarted) {
        ASSERT_EQ(job.Start(), 1);
        bStarted = true;
    }
    ASSERT_EQ(job.RequestDownload(request), 1);
    ASSERT_TRUE(WaitUntil([&] { return job.m_bBusy == 0; }));
}
