#include "sim/SimRunner.h"

#ifdef QUORVEL_SIM_CORE
#include "sim/LoaderMachine.h"
#endif

#include "base/HexText.h"
#include "sim/SimClock.h"

#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{
// Closer than this to an answer byte the loop sleeps instead of polling,
// so that the byte leaves on time.
constexpr int64_t SLEEP_MARGIN_NANOS = 1000000;
// A host's port hands on what it received once per USB frame, or when its
// UART's FIFO fills or falls quiet: never a byte at a time.
constexpr int64_t HOST_BATCH_NANOS = 1000000;

timespec ToTimespec(int64_t nNanos)
{
    nNanos = std::max<int64_t>(nNanos, 0);
    return {static_cast<time_t>(nNanos / 1000000000), static_cast<long>(nNanos % 1000000000)};
}

bool ReadWholeFile(const std::string& strPath, std::vector<uint8_t>& bytes)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}
}

CSimRunner::CSimRunner(CSimOptions options)
    : m_options(std::move(options)), m_chip(m_options.chip, m_options.faults),
      m_timed(m_chip, m_options.timing, &m_trace), m_adapter(int64_t{m_options.nAdapterLatencyMs} * 1000000),
      m_hStopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_nStartNanos(MonotonicNanos())
{
#ifdef QUORVEL_SIM_CORE
    CCoreConfig core;
    core.nHangAfterBytes = m_options.nLoaderHangAfter;
    auto pCore = std::make_unique<CLoaderMachine>(core);
    pCore->SetHostBaudSource([this] { return m_timed.HostBaud(); });
    m_pCore = std::move(pCore);
    m_chip.SetGoTarget(m_pCore.get());
#endif
}

CSimRunner::~CSimRunner()
{
    m_pty.Close();
    if (m_hStopFd >= 0)
        close(m_hStopFd);
}

bool CSimRunner::Open(std::string& strError)
{
    if (!m_options.strExpectPath.empty()) {
        m_expected.emplace();
        if (!ReadWholeFile(m_options.strExpectPath, *m_expected)) {
            strError = "cannot read the expected image " + m_options.strExpectPath;
            return false;
        }
    }
    if (!m_options.strTracePath.empty() && !m_trace.Open(m_options.strTracePath, m_nStartNanos)) {
        strError = "cannot write the trace " + m_options.strTracePath;
        return false;
    }
    if (!m_pty.Open(m_options.strLink, m_options.timing.nBaud, strError))
        return false;
    // The shim's news: the modem lines for a board wired to them, the low-latency request for an adapter.
    if ((m_options.bootLines || m_options.nAdapterLatencyMs) && !m_lines.Open(m_pty.DevicePath(), strError))
        return false;
    OpenBootLines();
    m_trace.Event(MonotonicNanos(), "ready on " + m_pty.DevicePath() + " as " + m_options.strLink);
    return true;
}

// A board wired to the modem lines was powered up earlier: it runs its
// program, or is held in reset if the lines at rest say so.
void CSimRunner::OpenBootLines()
{
    if (!m_options.bootLines)
        return;
    if (m_options.bootLines->ResetHeld(m_nLines))
        m_timed.HoldInReset(MonotonicNanos());
    else
        m_chip.RunApplication();
    m_trace.Event(MonotonicNanos(), std::string("boot lines ") + m_options.bootLines->Text() +
                                        (m_chip.IsHeldInReset() ? ": held in reset" : ": in the application"));
}

void CSimRunner::Run()
{
    UsePreciseTimers();
    const int64_t nEnd = m_options.dDurationSeconds > 0
                             ? m_nStartNanos + static_cast<int64_t>(m_options.dDurationSeconds * 1e9)
                             : INT64_MAX;
    m_nLastEmpty = MonotonicNanos();
    while (!m_bStop.load()) {
        int64_t nNow = MonotonicNanos();
        if (nNow >= nEnd)
            break;
        std::optional<int64_t> due = NextDue();
        std::optional<int64_t> at = due ? std::optional<int64_t>(HandOnAt(*due)) : std::nullopt;
        // A program started by Go that keeps to the host's time goes on
        // when it has come, with what the host sent until then.
        if (std::optional<int64_t> wake = m_timed.GoTargetWakeAt(); wake && (!at || *wake < *at)) {
            if (*wake > nNow) {
                WaitForInput(std::min(*wake, nEnd));
                continue;
            }
            ReadInput(m_nLastEmpty);
            m_timed.ResumeGoTarget(MonotonicNanos());
            continue;
        }
        if (!at || *at - nNow > SLEEP_MARGIN_NANOS) {
            WaitForInput(at ? std::min(*at - SLEEP_MARGIN_NANOS, nEnd) : nEnd);
            continue;
        }
        // Waiting awake for the byte a host waits for would make it leave
        // 30 us sooner, but takes a CPU the host needs: sleep.
        if (*at > nNow) {
            SleepUntil(*at);
            // What came meanwhile came after the input was last seen empty.
            ReadInput(m_nLastEmpty);
        }
        Deliver();
    }
    m_trace.Flush();
}

std::optional<int64_t> CSimRunner::NextDue() const
{
    std::optional<int64_t> chip = m_timed.NextDue(), adapter = m_adapter.ReleaseDue();
    if (chip && adapter)
        return std::min(*chip, *adapter);
    return chip ? chip : adapter;
}

// Inside an answer its bytes go a batch at a time; the one that ends it,
// which the host waits for, on time. An adapter that holds bytes has its own batches.
int64_t CSimRunner::HandOnAt(int64_t nDue) const
{
    if (m_adapter.Holds() || m_timed.NextDue() != nDue)
        return nDue;
    return std::min(nDue + HOST_BATCH_NANOS, m_timed.BurstEndDue().value_or(nDue));
}

void CSimRunner::RequestStop()
{
    m_bStop.store(true);
    uint64_t nOne = 1;
    ssize_t n = write(m_hStopFd, &nOne, sizeof nOne);
    (void)n;
}

// Blocks until input, a host's open or close, a stop, or the deadline.
void CSimRunner::WaitForInput(std::optional<int64_t> deadline)
{
    pollfd fds[4] = {{m_pty.MasterFd(), POLLIN, 0}, {m_pty.WatchFd(), POLLIN, 0}, {m_hStopFd, POLLIN, 0},
                     {m_lines.Fd(), POLLIN, 0}};
    timespec timeout{};
    if (deadline && *deadline != INT64_MAX)
        timeout = ToTimespec(*deadline - MonotonicNanos());
    int n = ppoll(fds, 4, deadline && *deadline != INT64_MAX ? &timeout : nullptr, nullptr);
    if (n <= 0)
        return;
    if (fds[1].revents)
        TakeHostEvents();
    if (fds[3].revents)
        TakeLineEvents();
    if (fds[0].revents & POLLIN)
        ReadInput(MonotonicNanos());
}

void CSimRunner::ReadInput(int64_t nSeenNanos)
{
    // A line change the host made before writing acts before its bytes.
    TakeLineEvents();
    // The host sets its rate before it writes at it.
    m_timed.SetHostBaud(m_pty.HostBaud());
    uint8_t buffer[4096];
    for (;;) {
        int64_t nBefore = MonotonicNanos();
        size_t n = m_pty.Read(buffer, sizeof buffer);
        if (n == 0) {
            m_nLastEmpty = nBefore;
            return;
        }
        if (!m_nFirstReceived)
            m_nFirstReceived = nSeenNanos;
        std::optional<uint64_t> nHangup = m_options.faults.HangupAfter();
        uint64_t nRoom = nHangup ? *nHangup - std::min(*nHangup, m_timed.Received()) : n;
        m_timed.Receive(buffer, std::min<uint64_t>(n, nRoom), nSeenNanos);
        if (nHangup && m_timed.Received() >= *nHangup) {
            HangUp();
            return;
        }
    }
}

void CSimRunner::Deliver()
{
    const int64_t nNow = MonotonicNanos();
    std::optional<int64_t> burstEnd;   // when the last byte of a burst among these was due
    m_outBuffer.clear();
    // Byte by byte with its own instant: the adapter counts its time from the first byte it holds.
    for (std::optional<int64_t> due = m_timed.NextDue(); due && *due <= nNow; due = m_timed.NextDue()) {
        if (m_timed.NextEndsBurst())
            burstEnd = *due;
        m_chipBytes.clear();
        m_timed.TakeDue(*due, m_chipBytes);
        for (uint8_t nByte : m_chipBytes)
            m_adapter.Pass(nByte, *due, m_outBuffer);
    }
    m_adapter.Release(nNow, m_outBuffer);
    if (m_outBuffer.empty())
        return;
    m_nSent += m_pty.Write(m_outBuffer.data(), m_outBuffer.size());
    m_nLastSent = MonotonicNanos();
    // Only the byte the host waits for counts: a late byte inside a burst
    // delays nothing, the next one's instant is fixed. An adapter that
    // holds bytes makes every one late on purpose.
    if (!burstEnd || m_adapter.Holds())
        return;
    int64_t nLate = m_nLastSent - *burstEnd;
    m_nLateTotal += nLate;
    m_nLateMax = std::max(m_nLateMax, nLate);
    ++m_nLateBatches;
}

// A host gone from the port: the line made clean for the next one and the
// stats brought up to date; with --reset-on-close the chip starts afresh.
void CSimRunner::TakeHostEvents()
{
    bool bHostLeft = false;
    for (bool bOpened : m_pty.TakeHostEvents()) {
        (bOpened ? m_nHostOpens : m_nHostCloses)++;
        if (bOpened || m_nHostOpens > m_nHostCloses)
            continue;
        bHostLeft = true;
        m_trace.Event(MonotonicNanos(), "the host closed the port");
        if (m_options.bResetOnClose) {
            m_timed.ExternalReset(MonotonicNanos());
            m_trace.Event(MonotonicNanos(), "chip reset");
        }
    }
    // Not under a host that has opened the port meanwhile: it has set its own line.
    if (bHostLeft && m_nHostOpens == m_nHostCloses)
        m_pty.RestoreLine();
    if (bHostLeft) {
        m_trace.Flush();
        WriteStats();
    }
}

void CSimRunner::TakeLineEvents()
{
    for (const CHostSignal& signal : m_lines.Take()) {
        if (signal.eKind == CHostSignal::Lines)
            TakeLines(signal.nValue);
        else
            TakeSerialFlags(signal.nValue);
    }
}

// NRST asserted holds the chip; released, it samples BOOT0 and starts.
void CSimRunner::TakeLines(int nLines)
{
    ++m_nLineChanges;
    bool bWasHeld = m_options.bootLines && m_options.bootLines->ResetHeld(m_nLines);
    m_nLines = nLines;
    if (!m_options.bootLines)
        return;
    const CBootLines& wiring = *m_options.bootLines;
    int64_t nNow = MonotonicNanos();
    if (!bWasHeld && wiring.ResetHeld(nLines)) {
        m_timed.HoldInReset(nNow);
        m_trace.Event(nNow, "reset held");
    } else if (bWasHeld && !wiring.ResetHeld(nLines)) {
        bool bBoot0 = wiring.Boot0High(nLines);
        m_timed.ReleaseReset(nNow, bBoot0);
        m_trace.Event(nNow, bBoot0 ? "reset released, BOOT0 high: bootloader" : "reset released, BOOT0 low: application");
    }
}

// The host's driver asked the adapter for low latency, or gave it up.
void CSimRunner::TakeSerialFlags(int nFlags)
{
    const bool bLowLatency = (nFlags & ASYNC_LOW_LATENCY) != 0;
    if (bLowLatency == m_adapter.LowLatency())
        return;
    m_nLowLatencyRequests += bLowLatency;
    m_outBuffer.clear();
    m_adapter.SetLowLatency(bLowLatency, m_outBuffer);
    m_nSent += m_pty.Write(m_outBuffer.data(), m_outBuffer.size());
    m_trace.Event(MonotonicNanos(), bLowLatency ? "adapter: low latency" : "adapter: latency timer");
}

void CSimRunner::HangUp()
{
    m_bHungUp = true;
    m_timed.DropPending();
    m_adapter.Drop();
    m_pty.HangUp();
    m_trace.Event(MonotonicNanos(), "hang-up: the cable is pulled");
}

bool CSimRunner::Finish(std::string& strError)
{
    // A change a host made before it left is counted, however soon the stop came.
    TakeLineEvents();
    m_pty.Close();
    m_trace.Flush();
    bool bOk = WriteStats();
    if (!bOk)
        strError = "cannot write the stats " + m_options.strStatsPath;
    if (!m_options.strDumpPath.empty()) {
        const std::vector<uint8_t>& flash = m_chip.Flash().Bytes();
        if (!WriteFileAtomically(m_options.strDumpPath, std::string(flash.begin(), flash.end()))) {
            strError = "cannot write the dump " + m_options.strDumpPath;
            bOk = false;
        }
    }
    return bOk;
}

bool CSimRunner::WriteStats()
{
    if (m_options.strStatsPath.empty())
        return true;
    return WriteFileAtomically(m_options.strStatsPath, ReportJson(Report()));
}

CSimReport CSimRunner::Report() const
{
    const CChipStats& chip = m_chip.Stats();
    CSimReport r;
    r.strFamily = m_options.chip.pFamily->pszName;
    r.wProductId = m_options.chip.pFamily->wProductId;
    r.strUid = HexText(m_options.chip.uid.data(), m_options.chip.uid.size());
    r.nFlashSize = m_chip.Flash().Size();
    r.bTiming = m_options.timing.bEnabled;
    r.nBaud = m_timed.HostBaud();
    r.nLockedBaud = m_timed.AutoBaud().Locked().value_or(0);
    r.nBytesFromHost = m_timed.Received();
    r.nBytesToHost = m_nSent;
    r.frames = chip.frames;
    r.nNacks = chip.nNacks;
    r.nResets = chip.nResets;
    r.nOverwrites = chip.nOverwrites;
    r.nLost = m_timed.Lost();
    r.nIgnored = chip.nIgnored;
    r.nReadBlocks = chip.nReadBlocks;
    r.nBlocksWritten = chip.nBlocksWritten;
    for (const CEraseCall& call : chip.eraseCalls)
        r.eraseCalls.emplace_back(call.strWhat, call.pages);
    r.strBootLines = m_options.bootLines ? m_options.bootLines->Text() : "";
    r.nLineChanges = m_nLineChanges;
    r.nAdapterLatencyMs = m_options.nAdapterLatencyMs;
    r.bLowLatency = m_adapter.LowLatency();
    r.nLowLatencyRequests = m_nLowLatencyRequests;
    r.nStartedApplication = chip.nStartedApplication;
    r.nEnteredBootloader = chip.nEnteredBootloader;
    r.bInApplication = m_chip.HasLeftBootloader() && !chip.goAddress;
    r.nChipMicros = chip.nChipNanos / 1000;
    r.nLineIdleMicros = m_timed.IdleNanos() / 1000;
    int64_t nLineNanos = m_timed.LineNanos();
    r.nPhysicalMinMicros = (nLineNanos + chip.nChipNanos) / 1000;
    r.nSessionMicros = m_nFirstReceived && m_nSent ? std::max<int64_t>(m_nLastSent - *m_nFirstReceived, 0) / 1000 : 0;
    r.nWallMicros = (MonotonicNanos() - m_nStartNanos) / 1000;
    r.flashEqualsExpected = FlashEqualsExpected();
    r.goAddress = chip.goAddress;
    r.bProtected = m_chip.IsProtected();
    r.writeProtected = m_chip.WriteProtectedUnits();
    r.nOptionWrites = chip.nOptionWrites;
    r.bHungUp = m_bHungUp;
    r.nHostOpens = m_nHostOpens.load();
    r.nHostCloses = m_nHostCloses.load();
    r.dLateMeanMicros = m_nLateBatches ? static_cast<double>(m_nLateTotal) / 1e3 / static_cast<double>(m_nLateBatches) : 0;
    r.dLateMaxMicros = static_cast<double>(m_nLateMax) / 1e3;
    r.faults = m_options.faultTexts;
    return r;
}

std::optional<bool> CSimRunner::FlashEqualsExpected() const
{
    if (!m_expected)
        return std::nullopt;
    const std::vector<uint8_t>& flash = m_chip.Flash().Bytes();
    if (m_expected->size() > flash.size())
        return false;
    if (!std::equal(m_expected->begin(), m_expected->end(), flash.begin()))
        return false;
    return std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(m_expected->size()), flash.end(),
                       [](uint8_t n) { return n == 0xFF; });
}
