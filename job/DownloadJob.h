// The download job: owns the port, the image and the request of a download,
// and the worker thread that runs it; it shows each step in the window and
// hands the outcome to whoever asked. The bytes on the line are
// CBootloaderProtocol's. Program and Unprotect live in job/DownloadProgram.cpp,
// LoadImage in job/DownloadImage.cpp, DoJob in job/DownloadRun.cpp.
#pragma once

#include "image/ImageFile.h"
#include "job/DownloadRecord.h"
#include "job/DownloadOutcome.h"
#include "job/DownloadRequest.h"
#include "job/ErasePlan.h"
#include "job/FlashVerifier.h"
#include "job/Stopwatch.h"
#include "job/WorkerThread.h"
#include "job/WritePlan.h"
#include "link/BootloaderProtocol.h"
#include "link/SerialPort.h"
#include "ui/ProgressCtrl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Waits nMillis ms; the job's default is its worker's abortable Pause.
using CMillisWait = std::function<void(uint32_t)>;

// Successful downloads; raised by the run, reset by the window.
extern std::atomic<int32_t> g_nDownloadCount;

class CDownloadJob : public CWorkerThread
{
public:
    CDownloadJob();
    virtual ~CDownloadJob();

    // The display links: the main window's controls, and its progress bar (may be null).
    void LinkToMainWindow(const CProgressCtrl* pProgress);
    // Where this job's window writes go: its own sink, for several jobs
    // side by side; null (the default) is the main window, g_pMainDlg.
    void UseWindow(CWindowServices* pWindow) { m_pWindow = pWindow; }
    CWindowServices* Window() const { return m_pWindow ? m_pWindow : g_pMainDlg; }
    // Starts a run of request on the image loaded last; 0 when the worker
    // would not take it (busy, or not started).
    int RequestDownload(CDownloadRequest request);
    // The outcome of the last run that ended.
    CDownloadOutcome Outcome() const;
    // Where each run is recorded (may be null: not recorded). Set while no run is under way.
    void UseRecord(CDownloadRecord* pRecord) { m_pRecord = pRecord; }
    // Records a download refused before its run, with the text the last
    // LoadImage reported.
    void RecordRefusal(CDownloadRequest request);

    // Loads strPath into the image and shows its size (and code with bCode);
    // bReport also reports a file that cannot be read.
    // A HEX or S-record file is programmed as the bytes it describes; a
    // broken one, or one addressing outside the flash, is refused.
    bool LoadImage(const std::string& strPath, bool bReport, bool bCode);
    CImageFile& Image() { return m_image; }
    // Why the last load refused its file, beyond the status text ("" when
    // it did not, or nothing more is known).
    const std::string& ImageRefusal() const { return m_strImageRefusal; }
    const std::string& ImagePath() const { return m_strImagePath; }

    // The steps of a run, on the request set last (RequestDownload sets it).
    void SetRequest(CDownloadRequest request) { m_request = std::move(request); }
    const CDownloadRequest& LastRequest() const { return m_request; }
    bool Program();
    bool Unprotect();
    // The chip of the run under way, or of the last one (the worker's own).
    const CChipFacts& RunChip() const { return m_run.chip; }

    // The failure's text on the status line; strReason, if any, as its note.
    void ReportFailure(const char* pszText, const std::string& strReason = {});
    void BeepOnce();
    void BeepThrice();

    // Tests run the link against a fake; the job's own port is the default.
    void UseLink(CSerialLink* pLink) { m_pLink = pLink ? pLink : &m_port; }
    CSerialLink& Link() { return *m_pLink; }

    // The protocol's clock for its long waits; without one it reads the worker's clock.
    void UseProtocolClock(CMillisClock clock) { m_protocolClock = std::move(clock); }
    using CWorkerThread::UseClock;
    // Tests record the waits of the boot-line steps; null restores Pause.
    void UseWait(CMillisWait wait) { m_wait = std::move(wait); }

    CStopwatch m_stopwatch;
    CSerialPort m_port;
    const CProgressCtrl* m_pProgress = nullptr;
    int m_nStatusId = 0;
    int m_nSizeId = 0;
    int m_nCountId = 0;
    int m_nElapsedId = 0;
    int m_nCodeId = 0;

protected:
    void DoJob() override;
    void OnAbort() override;
    // On the worker, once the chip has said what it is, before anything is erased.
    virtual void OnChipIdentified(const CChipFacts&) {}

    // Window writes of a run. Each ends the run with CJobAborted once the
    // worker's stop has given up waiting; no window writes nothing.
    void ShowText(int nId, const char* pszText);
    // The status's note: set with a failure's reason, removed by the next
    // run or image taken.
    void ShowStatusTip(const std::string& strTip);
    void ClearTip();
    // Once a run, on a port whose adapter holds answers too long: how to lower it.
    void NoteSlowAdapter();
    void ShowInt(int nId, int nValue);
    void ShowElapsedSeconds();
    void SetProgressRange();
    void SetProgressPos(uint32_t nPercent);
    void SendToProgress(unsigned nMsg, uintptr_t wParam, intptr_t lParam);
    void EnableDownloadButton();
    void FocusDownloadButton();

private:
    // Steps of the run (job/DownloadRun.cpp).
    void RunDownload();
    void CountSuccess();
    void ShowFinalTime();
    void EnableAndFocusDownloadButton();
    void PublishOutcome();
    void EndRun();
    void RecordRun();
    CDownloadRow MakeRow() const;
    void ReadUniqueIdForRecord(CBootloaderProtocol& protocol);
    std::optional<std::string> ReadUniqueId(CBootloaderProtocol& protocol, uint32_t nAddress, bool bSplit);
    bool EnterBootloader();
    bool RunLineSteps(const CLineSteps& steps);

    // Steps of LoadImage.
    bool TakeImage(bool bReport, bool bCode);
    void ShowImageFacts(bool bCode);

    // Steps of Program and Unprotect.
    bool Synchronise(CBootloaderProtocol& protocol);
    // The line's rate (job/BaudLadder.cpp).
    uint32_t FirstBaud() const;
    bool CanStepDown() const;
    bool StepDown();
    bool FailToConnect();
    bool Resynchronise(CBootloaderProtocol& protocol);
    bool Identify(CBootloaderProtocol& protocol);
    void ReadFlashSize(CBootloaderProtocol& protocol, CChipFacts& chip);
    bool CheckImageFits();
    std::string UnknownChipText() const;
    bool EraseFlash(CBootloaderProtocol& protocol, const CErasePlan& plan);
    void CheckBlankPages(CFlashVerifier& verifier, CWritePlan& plan);
    bool WritePass(CBootloaderProtocol& protocol, const std::vector<CWriteBlock>& plan);
    void ShowWritten(uint32_t nDone);
    bool VerifyPass(CFlashVerifier& verifier);
    void ShowBlockDone(uint32_t nDone);
    bool ProtectFlash(CBootloaderProtocol& protocol);
    void StartTarget(CBootloaderProtocol& protocol);
    void ResetIntoProgram();
    bool Fail(const char* pszText);

    CSerialLink* m_pLink;
    CMillisClock ProtocolClock();

    CMillisClock m_protocolClock;
    uint64_t m_nDeadline = CBootloaderProtocol::NO_DEADLINE;     // the run's end at the latest, on ProtocolClock()
    CWindowServices* m_pWindow = nullptr;
    CMillisWait m_wait;
    CImageFile m_image;
    std::string m_strImagePath;
    std::string m_strImageRefusal;
    std::atomic<bool> m_bTipShown{false};
    CDownloadRequest m_request;
    bool m_bJustUnprotected = false;    // the chip is resetting after Readout Unprotect
    CDownloadOutcome m_run;             // the worker's, during a run
    CCalendarTime m_startedAt{};        // the run's start, for the record
    CDownloadRecord* m_pRecord = nullptr;
    mutable std::mutex m_outcomeMutex;
    CDownloadOutcome m_outcome;         // the last run's, once ended
};
