#include "SimulatedChip.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

CSimulatedChip::CSimulatedChip(const std::string& strDir, const std::vector<std::string>& extra)
    : m_strLink(strDir + "/com1"), m_strStatsPath(strDir + "/sim-stats.json"), m_strErrPath(strDir + "/sim-stderr.txt")
{
    std::vector<std::string> args{QUORVEL_SIM, "--link", m_strLink, "--stats", m_strStatsPath};
    args.insert(args.end(), extra.begin(), extra.end());
    m_pProcess = std::make_unique<CChildProcess>(args, strDir + "/sim-stdout.txt", m_strErrPath);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_pProcess->Running() && std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(m_strLink)) {
            m_bReady = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

CSimulatedChip::~CSimulatedChip()
{
    Stop();
}

bool CSimulatedChip::Stop()
{
    if (m_pProcess) {
        m_pProcess->Signal(SIGTERM);
        m_pProcess->Wait(std::chrono::seconds(10));
        m_pProcess.reset();
        m_strStats = ReadWholeFile(m_strStatsPath);
    }
    return !m_strStats.empty();
}

std::string CSimulatedChip::Stat(const std::string& strKey) const
{
    size_t nKey = m_strStats.find("\"" + strKey + "\"");
    if (nKey == std::string::npos)
        return "";
    size_t nStart = m_strStats.find(':', nKey);
    if (nStart == std::string::npos)
        return "";
    nStart = m_strStats.find_first_not_of(" \t\r\n", nStart + 1);
    size_t nEnd = m_strStats.find_first_of(",}\r\n", nStart);
    return nStart == std::string::npos ? "" : m_strStats.substr(nStart, nEnd - nStart);
}
