#include "cli/FlashSession.h"

#include "job/DownloadRows.h"
#include "job/ImageLoader.h"


#include <cstdio>

namespace {

// The bar's redraw and the check for a signal: each wakes the program once,
// and at a fast rate a download's own wake-ups are few enough for these to count.
constexpr auto PUMP_PERIOD = std::chrono::milliseconds(100);
// A run writes into the window at least every few seconds (each block, each
// unanswered sync); this long without a write means the link is stuck.
constexpr auto STALL_LIMIT = std::chrono::seconds(30);

const char* const INTERRUPTED_TEXT = "중단되었습니다!";

}  // namespace

volatile std::sig_atomic_t g_nFlashStopSignal = 0;

CFlashSession::CFlashSession(const CFlashArguments& args, const std::string& strPort, CConsoleWindow& window,
                             CFlashStation& station, CDownloadRecord* pRecord)
    : m_args(args), m_strPort(strPort), m_window(window), m_station(station), m_pRecord(pRecord),
      m_stallLimit(STALL_LIMIT)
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
    if (!m_job.Start()) {
        std::fprintf(stderr, "quorvel-flash: the worker thread could not be started\n");
        Conclude(EXIT_FAILED, "failure");
        return false;
    }
    if (!LoadImage()) {
        m_job.RecordRefusal(MakeRequest());
        Conclude(EXIT_REFUSED, "refused");
        return false;
    }
    // A signal before the run is met by the run's first step: nothing is
    // sent, and the record has its row.
    if (!Request()) {
        Conclude(EXIT_FAILED, "failure");
        return false;
    }
    return true;
}

void CFlashSession::UseSettings()
{
    m_window.PrintCount(m_station.Counted());
    m_summary.strDevice = m_station.Ports().Resolve(m_strPort);
    // The rate: --baud, else baud= in the station's [setup] where it names a valid one.
    m_nBaud = m_args.baud.value_or(m_station.Baud());
}

void CFlashSession::PrepareJob()
{
    m_job.UseView(&m_window);
    m_job.UseCounter(&m_station.Counter());
    m_job.UseRecord(m_pRecord);
    m_job.UseSerials(m_station.Serials());
}

CDownloadRequest CFlashSession::MakeRequest() const
{
    CDownloadRequest request;
    request.strPath = m_args.strImage;
    request.strPort = m_strPort;
    request.strDevice = m_summary.strDevice;
    request.bVerify = m_args.bVerify != 0;
    request.bProtect = m_args.bProtect != 0;
    request.bUnlock = m_args.bUnlock != 0;
    request.bRunTarget = m_args.bRunTarget != 0;
    request.bEraseAll = m_args.bEraseAll != 0;
    if (m_args.bCheckProtection >= 0)
        request.checkProtection = m_args.bCheckProtection != 0;
    request.bUnprotectWrite = m_args.bUnprotectWrite != 0;
    request.bProtectWrite = m_args.bProtectWrite != 0;
    request.bBootFromPin = m_args.bBootFromPin != 0;
    request.bootLines = m_args.bootLines;
    request.nBaud = m_nBaud;
    request.serial = m_station.Serial();
    request.bLoader = m_args.bLoader >= 0 ? m_args.bLoader != 0 : m_station.Loader();
    request.bLoaderPack = m_args.bLoaderPack != 0;
    request.nLoaderMaxBaud = m_args.nLoaderMaxBaud;
    return request;
}

bool CFlashSession::LoadImage()
{
    bool bLoaded = m_job.LoadImage(m_args.strImage, true, true);
    m_window.Pump();
    if (!bLoaded) {
        m_summary.strReason = m_job.ImageRefusal();
        return false;
    }
    const CImageFile& image = m_job.Image();
    m_summary.bImageLoaded = true;
    m_summary.nImageSize = image.Size();
    m_summary.wCode = image.Code();
    m_summary.nImageAddress = image.BaseAddress();
    m_window.PrintLine(ImageSizeText(image));
    m_window.PrintLine(ImageCodeText(image));
    // A binary always starts the flash; a record file says where it goes.
    if (image.BaseAddress() != IMAGE_DEFAULT_BASE) {
        char szAddress[32];
        std::snprintf(szAddress, sizeof szAddress, "주소: 0x%08X", image.BaseAddress());
        m_window.PrintLine(szAddress);
    }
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
    if (!m_job.WaitForEnd(period)) {
        if (m_window.Pump())
            m_lastActivity = Clock::now();
        if (!Stopped())
            return false;
    }
    EndRun();
    return true;
}

void CFlashSession::Interrupt()
{
    if (!m_bEnded)
        m_job.Interrupt();
}

// A signal, or a link silent for too long, stops the run before its end.
bool CFlashSession::Stopped()
{
    if (g_nFlashStopSignal) {
        m_strStopText = INTERRUPTED_TEXT;
        m_job.Interrupt();
    } else if (Clock::now() - m_lastActivity > m_stallLimit) {
        std::fprintf(stderr, "quorvel-flash: %s: the link has been silent for %lld ms; giving up\n", m_strPort.c_str(),
                     static_cast<long long>(m_stallLimit.count()));
        m_strStopText = "통신이 멈췄습니다!";
    }
    return !m_strStopText.empty();
}

void CFlashSession::EndRun()
{
    if (!m_strStopText.empty())
        m_job.Stop();
    m_window.Pump();
    m_window.Finish();
    m_summary.nTimeMs =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
    // Stopped, the worker may still have ended the run its own way first:
    // what the run says it was is what the record says, and so the summary.
    const bool bRunEnded = m_job.WaitForEnd(std::chrono::milliseconds(0));
    const CDownloadOutcome outcome = m_job.Outcome();
    m_summary.nCount = outcome.bSuccess ? outcome.nCount : m_station.Counter().Current();
    m_summary.bCounted = m_station.Counted();
    m_summary.chip = outcome.chip;
    m_summary.protection = outcome.protection;
    m_summary.strChipUid = outcome.strChipUid;
    m_summary.nBaud = outcome.nBaud;
    m_summary.nSerial = outcome.nSerial;
    m_summary.strSerialText = outcome.strSerialText;
    m_summary.bLoaderAsked = MakeRequest().bLoader;
    m_summary.bByLoader = outcome.bByLoader;
    if (!outcome.strRecordError.empty())
        std::fprintf(stderr, "quorvel-flash: %s: the download was not recorded: %s\n", m_strPort.c_str(),
                     outcome.strRecordError.c_str());
    // A run stopped shows the stop's text, not its own: a row not kept is said after it.
    const std::string strNotKept = outcome.strRecordError.empty() ? "" : std::string(" ") + NOT_RECORDED_TEXT;
    const int nSignal = g_nFlashStopSignal;
    if (outcome.bInterrupted || (!bRunEnded && nSignal)) {
        m_strStopText = INTERRUPTED_TEXT + strNotKept;
        m_window.PrintLine(m_strStopText);
        Conclude(EXIT_SIGNALLED + nSignal, "interrupted");
        return;
    }
    // Given up on a silent link.
    if (!m_strStopText.empty() && (!bRunEnded || !outcome.bSuccess)) {
        m_strStopText += strNotKept;
        m_window.PrintLine(m_strStopText);
        Conclude(EXIT_FAILED, "failure");
        return;
    }
    if (m_job.Faulted() && !outcome.bSuccess) {
        std::fprintf(stderr, "quorvel-flash: the run ended by an unexpected error\n");
        Conclude(EXIT_FAILED, "failure");
        return;
    }
    m_bRan = true;
    m_summary.strReason = outcome.strReason;
    m_summary.strPortError = PortErrorName(outcome.ePortError);
    if (outcome.bRefused)
        Conclude(EXIT_REFUSED, "refused");
    else if (!outcome.bSuccess)
        Conclude(EXIT_FAILED, "failure");
    else if (outcome.bCountLost)
        Conclude(EXIT_NOT_COUNTED, "success");
    else
        Conclude(outcome.strRecordError.empty() ? EXIT_DOWNLOADED : EXIT_NOT_RECORDED, "success");
}

int CFlashSession::Conclude(int nExitStatus, const char* pszOutcome)
{
    m_window.Pump();
    m_bEnded = true;
    m_summary.nExitStatus = nExitStatus;
    m_summary.strOutcome = pszOutcome;
    // A refused file left no text in an outcome; a run stopped midway says why it was stopped.
    const std::string strText = m_bRan ? m_job.Outcome().strText : m_strStopText;
    m_summary.strStatus = strText.empty() ? m_window.Status() : strText;
    m_summary.strElapsed = m_window.Elapsed();
    m_summary.nProgress = m_window.ProgressPos();
    if (m_summary.strElapsed.find('.') != std::string::npos)
        m_window.PrintLine("진행시간: " + m_summary.strElapsed);
    return nExitStatus;
}
