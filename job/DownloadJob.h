// The download job: owns the port, the image buffer and the options of a
// download, and the worker thread that runs it. Its operations live where
// their subsystem does: SendFrame, Program and Unprotect in link/, LoadImage
// in image/, DoJob in job/DownloadRun.cpp.
#pragma once

#include "job/Stopwatch.h"
#include "job/WorkerThread.h"
#include "link/SerialPort.h"
#include "ui/ProgressCtrl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

constexpr uint32_t IMAGE_BUFFER_SIZE = 0x200000;
constexpr uint32_t IMAGE_SIZE_LIMIT = 0x100000;     // 1 MiB, as the refusal text says
constexpr uint32_t FLASH_START = 0x08000000;
constexpr uint8_t ACK = 0x79;

// Successful downloads; raised by the run, reset by the window.
extern std::atomic<int32_t> g_nDownloadCount;

class CDownloadJob : public CWorkerThread
{
public:
    CDownloadJob();
    virtual ~CDownloadJob();

    // The display links: the main window's controls, and its progress bar (may be null).
    void LinkToMainWindow(const CProgressCtrl* pProgress);
    int RequestDownload();
    bool LoadImage(bool bReport, bool bCode);

    bool SendFrame(uint8_t* pBuf, uint32_t n);
    bool Program();
    bool Unprotect();

    void ReportFailure(const char* pszText);
    void BeepOnce();
    void BeepThrice();

    // Tests run the link against a fake; the job's own port is the default.
    void UseLink(CSerialLink* pLink) { m_pLink = pLink ? pLink : &m_port; }
    CSerialLink& Link() { return *m_pLink; }

    CStopwatch m_stopwatch;
    CSerialPort m_port;
    uint16_t m_wCode = 0;
    uint32_t m_nImageLen = 0;
    std::unique_ptr<uint8_t[]> m_pImage;
    const CProgressCtrl* m_pProgress = nullptr;
    int m_nStatusId = 0;
    int m_nSizeId = 0;
    int m_nCountId = 0;
    int m_nElapsedId = 0;
    int m_nCodeId = 0;
    std::string m_strPath;
    std::string m_strPort;
    int m_bVerify = 1;
    int m_bProtect = 1;
    int m_bRunTarget = 0;
    int m_bUnlock = 0;

protected:
    void DoJob() override;
    void OnAbort() override;

    // Window writes of a run. Each ends the run with CJobAborted once the
    // worker's stop has given up waiting; g_pMainDlg null writes nothing.
    void ShowText(int nId, const char* pszText);
    void ShowInt(int nId, int nValue);
    void ShowElapsedSeconds();
    void SetProgressRange();
    void SetProgressPos(uint32_t nPercent);
    void EnableDownloadButton();
    void FocusDownloadButton();

private:
    // Steps of the run (job/DownloadRun.cpp).
    void RunDownload();
    void CountSuccess();
    void ShowFinalTime();
    void EnableAndFocusDownloadButton();

    // Steps of LoadImage (image/ImageLoad.cpp).
    bool FailLoad(bool bReport);
    void ShowImageFacts(bool bCode);

    // Steps of Program and Unprotect (link/).
    bool Synchronise();
    bool EraseFlash();
    bool WritePass();
    bool VerifyPass();
    void ShowBlockDone(uint32_t nDone);
    bool ProtectFlash();
    void StartTarget();

    CSerialLink* m_pLink;
};
