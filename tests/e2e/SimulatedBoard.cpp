#include "SimulatedBoard.h"

#include "TestSupport.h"


#include <algorithm>
#include <filesystem>

CSimulatedBoard::CSimulatedBoard(const CBoardSetup& setup, const std::vector<uint32_t>& writeProtected)
    : m_strDir(MakeTempDir("e2e")), m_store(m_strDir + "/Quorvel.ini")
{
    CSimOptions options;
    options.strLink = Link();
    options.chip.pFamily = FindChipFamily(setup.pszFamily);
    options.chip.bProtected = setup.bProtected;
    options.chip.nFlashSize = setup.nFlashSize;
    options.chip.writeProtected = writeProtected;
    options.timing.bEnabled = false;
    options.bResetOnClose = setup.bResetOnClose;
    for (const std::string& strFault : setup.faults) {
        std::string strError;
        if (options.faults.Add(strFault, strError))
            options.faultTexts.push_back(strFault);
    }
    m_pSim = std::make_unique<CSimRunner>(options);
    std::string strError;
    m_bReady = options.faultTexts.size() == setup.faults.size() && m_pSim->Open(strError);
    if (m_bReady)
        m_simThread = std::thread([this] { m_pSim->Run(); });

    m_ports.Set("COM1", Link());
    m_job.UseView(m_window.View());
    m_job.UseCounter(&m_counter);
    m_request.strPort = "COM1";
    m_request.bVerify = true;
    m_request.bProtect = false;
    m_request.bRunTarget = false;
    m_request.bUnlock = false;
    m_job.Start();
}

CSimulatedBoard::~CSimulatedBoard()
{
    m_job.Stop();
    StopChip();
    std::filesystem::remove_all(m_strDir);
}

void CSimulatedBoard::SetImage(const std::vector<uint8_t>& image, uint32_t nBase)
{
    m_job.Image().Assign(image.data(), static_cast<uint32_t>(image.size()), nBase);
}

bool CSimulatedBoard::Download(int nMaxMillis)
{
    m_counter.Reload();
    m_request.strDevice = m_ports.Resolve(m_request.strPort);
    auto start = std::chrono::steady_clock::now();
    if (!m_job.RequestDownload(m_request))
        return false;
    auto deadline = start + std::chrono::milliseconds(nMaxMillis);
    while (m_job.m_bBusy.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    m_lastRun = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return !m_job.m_bBusy.load();
}

void CSimulatedBoard::StopChip()
{
    if (!m_simThread.joinable())
        return;
    m_pSim->RequestStop();
    m_simThread.join();
}
