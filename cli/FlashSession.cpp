#include "cli/FlashSession.h"

#include "app/PortSettings.h"
#include "link/PortName.h"
#include "res/Resource.h"

#include <cstdio>

namespace {

constexpr auto PUMP_PERIOD = std::chrono::milliseconds(50);
// A run writes into the window at least every few seconds (each block, each
// unanswered sync); this long without a write means the link is stuck.
constexpr auto STALL_LIMIT = std::chrono::seconds(30);

}  // namespace

CFlashSession::CFlashSession(const CFlashArguments& args, const std::string& strPort, CConsoleWindow& window,
                             bool bOwnWindow, CDownloadRecord* pRecord)
    : m_args(args), m_strPort(strPort), m_window(window), m_bOwnWindow(bOwnWindow), m_pRecord(pRecord)
{
    m_summary.strImage = args.strImage;
    m_summary.strPort = strPort;
    m_summary.bVerify = args.bVerify;
    m_summary.bProtect = args.bProtect;
    m_summary.bUnlock = args.bUnlock;
    m_summary.bRunTarget = args.bRunTarget;
}

CFlashSession::~CFlashSession()
{
    m_job.Stop();
    if (g_pProfile == &m_profile)
        g_pProfile = nullptr;
}

int CFlashSession::Run()
{
    if (Begin()) {
        while (!Follow(PUMP_PERIOD)) {
        }
    }
    return m_summary.nExitStatus;
}

bool CFlashSession::Begin()
{
    UseSettings();
    PrepareJob();
    if (!m_job.Start(0)) {
        std::fprintf(stderr, "quorvel-flash: the worker thread could not be started\n");
        Conclude(1, "failure");
        return false;
    }
    if (!LoadImage()) {
        m_job.RecordRefusal(MakeRequest());
        Conclude(2, "refused");
        return false;
    }
    if (!Request()) {
        Conclude(1, "failure");
        return false;
    }
    return true;
}

// Without --ini nothing is read or written: the count starts at 0 and is not stored.
void CFlashSession::UseSettings()
{
    if (!m_args.strIniPath.empty()) {
        m_profile.SetPath(m_args.strIniPath);
        g_pProfile = &m_profile;
        g_nDownloadCount = m_profile.GetProfileInt("setup", "count", 0);
        ApplyPortDevices(m_profile);
        m_window.ShowCount(true);
    }
    for (const auto& [strCom, strDevice] : m_args.portMap)
        SetPortDevice(strCom, strDevice);
    m_summary.strDevice = PortDevicePath(m_strPort);
}

void CFlashSession::PrepareJob()
{
    m_progress.Attach(IDC_PROGRESS);
    m_job.LinkToMainWindow(&m_progress);
    if (m_bOwnWindow)
        m_job.UseWindow(&m_window);
    m_job.UseRecord(m_pRecord);
}

CDownloadRequest CFlashSession::MakeRequest() const
{
    CDownloadRequest request;
    request.strPath = m_args.strImage;
    request.strPort = m_strPort;
    request.bVerify = m_args.bVerify != 0;
    request.bProtect = m_args.bProtect != 0;
    request.bUnlock = m_args.bUnlock != 0;
    request.bRunTarget = m_args.bRunTarget != 0;
    return request;
}

bool CFlashSession::LoadImage()
{
    bool bLoaded = m_job.LoadImage(m_args.strImage, true, true);
    m_window.Pump();
    if (!bLoaded)
        return false;
    m_summary.bImageLoaded = true;
    m_summary.nImageSize = m_job.Image().Size();
    m_summary.wCode = m_job.Image().Code();
    m_window.PrintLine(m_window.Text(IDC_SIZE));
    m_window.PrintLine(m_window.Text(IDC_CODE));
    std::string strPort = m_strPort;
    if (m_summary.strDevice != strPort)
        strPort += " (" + m_summary.strDevice + ")";
    m_window.PrintLine("포트: " + strPort);
    return true;
}

bool CFlashSession::Request()
{
    m_start = Clock::now();
    m_lastActivity = m_start;
    if (!m_job.Request(MakeRequest())) {
        std::fprintf(stderr, "quorvel-flash: the worker did not take the download\n");
        return false;
    }
    return true;
}

bool CFlashSession::Follow(std::chrono::milliseconds period)
{
    if (m_bEnded)
        return true;
    const bool bRunEnded = m_job.WaitForEnd(period);
    if (m_window.Pump())
        m_lastActivity = Clock::now();
    if (!bRunEnded && Clock::now() - m_lastActivity > STALL_LIMIT) {
        std::fprintf(stderr, "quorvel-flash: %s: the link has been silent for %lld s; giving up\n", m_strPort.c_str(),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(STALL_LIMIT).count()));
        m_job.Stop();
    } else if (!bRunEnded) {
        return false;
    }
    EndRun();
    return true;
}

void CFlashSession::EndRun()
{
    m_window.Finish();
    m_summary.nTimeMs =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
    m_summary.nCount = g_nDownloadCount.load();
    m_summary.bCounted = g_pProfile != nullptr;
    const std::string strRecordError = m_job.Outcome().strRecordError;
    if (!strRecordError.empty())
        std::fprintf(stderr, "quorvel-flash: %s: the download was not recorded: %s\n", m_strPort.c_str(),
                     strRecordError.c_str());
    if (m_job.Faulted()) {
        std::fprintf(stderr, "quorvel-flash: the run ended by an unexpected error\n");
        Conclude(1, "failure");
        return;
    }
    m_bRan = true;
    // A download that was not recorded is not done: the line must know.
    if (m_job.Outcome().bSuccess && strRecordError.empty())
        Conclude(0, "success");
    else
        Conclude(1, "failure");
}

int CFlashSession::Conclude(int nExitStatus, const char* pszOutcome)
{
    m_window.Pump();
    m_bEnded = true;
    m_summary.nExitStatus = nExitStatus;
    m_summary.strOutcome = pszOutcome;
    // A refused file, or a run stopped midway, left no text in an outcome.
    const std::string strText = m_bRan ? m_job.Outcome().strText : std::string();
    m_summary.strStatus = strText.empty() ? m_window.Text(IDC_STATUS) : strText;
    m_summary.strElapsed = m_window.Text(IDC_ELAPSED);
    m_summary.nProgress = m_window.ProgressPos();
    m_summary.chip = m_job.Chip();
    if (m_summary.strElapsed.find('.') != std::string::npos)
        m_window.PrintLine("진행시간: " + m_summary.strElapsed);
    return nExitStatus;
}
