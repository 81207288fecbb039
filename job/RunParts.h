// What one run is handed by the job that carries it: the line, the view,
// the worker, the clocks, the counter and the record. References only: the
// job owns them all and outlives the run.
#pragma once

#include "job/DownloadCounter.h"
#include "job/DownloadRecord.h"
#include "job/JobView.h"
#include "job/RunHost.h"
#include "job/SerialSource.h"
#include "job/Stopwatch.h"
#include "chip/BootloaderProtocol.h"
#include "link/SerialLink.h"

#include <cstdint>
#include <functional>

// Waits nMillis ms; a run given none pauses on its worker.
using CMillisWait = std::function<void(uint32_t)>;

struct CRunParts
{
    CSerialLink& link;
    CJobView& view;
    CRunHost& host;
    CMillisClock clock;             // the protocol's, for its long waits and the run's deadline
    CMillisWait wait;               // the boot lines' waits
    CStopwatch& stopwatch;
    CDownloadCounter& counter;
    CDownloadRecord* pRecord;       // null: not recorded
    CSerialSource* pSerials = nullptr;  // where a request's serial numbers come from; null: none
};
