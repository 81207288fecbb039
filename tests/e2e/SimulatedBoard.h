// The real download job against the simulated chip on a pseudo-terminal:
// the simulator runs on a thread of the test (no timing model), the job on
// its worker, the window is a recorder and the settings a file of the test.
#pragma once

#include "RecordingWindow.h"

#include "store/ProfileCounter.h"
#include "store/ProfileStore.h"
#include "image/ImageFile.h"
#include "job/DownloadJob.h"
#include "link/PortMap.h"
#include "sim/SimRunner.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct CBoardSetup
{
    std::vector<std::string> faults;
    const char* pszFamily = "f1";
    bool bProtected = false;
    bool bResetOnClose = false;
    uint32_t nFlashSize = 0;    // 0: the family's default
};

class CSimulatedBoard
{
public:
    // writeProtected: the chip's write-protected sectors at the start.
    explicit CSimulatedBoard(const CBoardSetup& setup, const std::vector<uint32_t>& writeProtected = {});
    ~CSimulatedBoard();

    CDownloadJob& Job() { return m_job; }
    // What the next Download asks for.
    CDownloadRequest& Request() { return m_request; }
    CRecordingWindow& Window() { return *m_window; }
    CProfileStore& Store() { return m_store; }
    CProfileCounter& Counter() { return m_counter; }
    // COM1 is the chip's link; what each port name opens.
    CPortMap& Ports() { return m_ports; }
    void SetImage(const std::vector<uint8_t>& image, uint32_t nBase = IMAGE_DEFAULT_BASE);
    // One download through RequestDownload, the count read from the store
    // first as the window does; false when it did not end within nMaxMillis.
    bool Download(int nMaxMillis = 20000);
    std::chrono::milliseconds LastRunTime() const { return m_lastRun; }
    // Stops the chip; what it holds and counted stays readable.
    void StopChip();
    const CBootloader& Chip() const { return m_pSim->Chip(); }
    // Once the chip is stopped.
    CSimReport Report() const { return m_pSim->Report(); }
    int HostCloses() const { return m_pSim->HostCloses(); }
    bool Ready() const { return m_bReady; }
    std::string Link() const { return m_strDir + "/com1"; }
    std::string Dir() const { return m_strDir; }

private:
    std::string m_strDir;
    CRecordingDialog m_window;
    CProfileStore m_store;
    CProfileCounter m_counter{m_store};
    CPortMap m_ports;
    std::unique_ptr<CSimRunner> m_pSim;
    std::thread m_simThread;
    bool m_bReady = false;
    CDownloadJob m_job;
    CDownloadRequest m_request;
    std::chrono::milliseconds m_lastRun{0};
};
