// The download job: the worker thread that carries one run at a time, the
// port, the image loaded last, and what each run is given (the view it
// shows itself in, the counter, the record). A run is a CDownloadRun of its
// own; the job hands its outcome to whoever asks.
#pragma once

#include "job/DownloadCounter.h"
#include "job/DownloadOutcome.h"
#include "job/DownloadRecord.h"
#include "job/DownloadRequest.h"
#include "job/ImageLoader.h"
#include "job/JobView.h"
#include "job/MemoryCounter.h"
#include "job/RunHost.h"
#include "job/RunParts.h"
#include "job/RunView.h"
#include "job/Stopwatch.h"
#include "job/WorkerThread.h"
#include "link/SerialPort.h"

#include <atomic>
#include <mutex>
#include <string>

class CDownloadJob : public CWorkerThread, private CRunHost
{
public:
    CDownloadJob();
    virtual ~CDownloadJob();

    // What the job's runs and loads write to, count with and record into;
    // set while no run is under way. A view or record of null: none; a
    // counter of null: one in memory.
    void UseView(CRunView* pView) { m_view.Use(pView); }
    void UseCounter(CDownloadCounter* pCounter) { m_pCounter = pCounter ? pCounter : &m_memoryCounter; }
    void UseRecord(CDownloadRecord* pRecord) { m_pRecord = pRecord; }
    // Where the serial numbers a request asks for come from; null: none (such a request fails).
    void UseSerials(CSerialSource* pSerials) { m_pSerials = pSerials; }

    // Starts a run of request on the image loaded last; 0 when the worker
    // would not take it (busy, or not started).
    int RequestDownload(CDownloadRequest request);
    // The outcome of the last run that ended.
    CDownloadOutcome Outcome() const;
    // Ends the run under way at its next frame boundary as interrupted (its
    // row says so, nothing more is counted); a run already counted stays a
    // success. Any thread; Stop then joins at once.
    void Interrupt();
    const CDownloadRequest& LastRequest() const { return m_request; }
    // Records a download refused before its run, with the text the last
    // LoadImage reported.
    void RecordRefusal(CDownloadRequest request);

    // Loads strPath into the image and shows its size (and code with bCode);
    // bReport also reports a file that cannot be read.
    bool LoadImage(const std::string& strPath, bool bReport, bool bCode);
    CImageFile& Image() { return m_loader.Image(); }
    const std::string& ImageRefusal() const { return m_loader.Refusal(); }
    const std::string& ImagePath() const { return m_loader.Path(); }

    // Tests run the link against a fake; the job's own port is the default.
    void UseLink(CSerialLink* pLink) { m_pLink = pLink ? pLink : &m_port; }
    CSerialLink& Link() { return *m_pLink; }
    // The protocol's clock for its long waits; without one it reads the worker's clock.
    void UseProtocolClock(CMillisClock clock) { m_protocolClock = std::move(clock); }
    using CWorkerThread::UseClock;
    // Tests record the waits of the boot-line steps; null pauses on the worker.
    void UseWait(CMillisWait wait) { m_wait = std::move(wait); }
    // The run's stopwatch reads this calendar clock (tests move their own).
    void UseStopwatchClock(CalendarClock clock) { m_stopwatch = CStopwatch(std::move(clock)); }

protected:
    void DoJob() override;
    void OnAbort() override;

private:
    void CheckAbort() const override { ThrowIfAborted(); }
    void Wait(uint32_t nMillis) override { Pause(nMillis); }
    bool Interrupted() const override { return m_bInterruptAsked.load(); }
    CRunParts Parts();
    CMillisClock ProtocolClock();
    void Publish(const CDownloadOutcome& outcome);

    CSerialPort m_port;
    CSerialLink* m_pLink;
    CJobView m_view{*this};
    CImageLoader m_loader;
    CStopwatch m_stopwatch;
    CMemoryCounter m_memoryCounter;
    CDownloadCounter* m_pCounter = &m_memoryCounter;
    CDownloadRecord* m_pRecord = nullptr;
    CSerialSource* m_pSerials = nullptr;
    CMillisClock m_protocolClock;
    CMillisWait m_wait;
    CDownloadRequest m_request;
    std::atomic<bool> m_bInterruptAsked{false};
    mutable std::mutex m_outcomeMutex;
    CDownloadOutcome m_outcome;         // the last run's, once ended
};
