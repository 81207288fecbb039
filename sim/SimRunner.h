// The simulator at work: the chip on its timed line behind the
// pseudo-terminal, the loop that feeds it the host's bytes and sends its
// answers when they are due, and the files it leaves (stats, dump, trace).
// Usable in-process: Open, Run on a thread of its own, RequestStop, Finish.
#pragma once

#include "sim/AdapterModel.h"
#include "sim/Bootloader.h"
#include "sim/ModemLines.h"
#include "sim/PtyEndpoint.h"
#include "sim/SimOptions.h"
#include "sim/SimReport.h"
#include "sim/SimTrace.h"
#include "sim/TimedChip.h"

#include <atomic>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CGoTarget;

class CSimRunner
{
public:
    explicit CSimRunner(CSimOptions options);
    ~CSimRunner();
    CSimRunner(const CSimRunner&) = delete;
    CSimRunner& operator=(const CSimRunner&) = delete;

    // The pseudo-terminal and its link, the expected image, the trace.
    bool Open(std::string& strError);
    // Until RequestStop or the end of the duration.
    void Run();
    // From any thread or a signal handler.
    void RequestStop();
    // Writes the stats and the dump, removes the link. false when a file could not be written.
    bool Finish(std::string& strError);

    CSimReport Report() const;
    const CBootloader& Chip() const { return m_chip; }
    const std::string& DevicePath() const { return m_pty.DevicePath(); }
    // How often the last host has closed the port so far; any thread may ask.
    int HostCloses() const { return m_nHostCloses.load(); }

private:
    // The next moment a byte may leave: the chip's or the adapter's.
    std::optional<int64_t> NextDue() const;
    void WaitForInput(std::optional<int64_t> deadline);
    void ReadInput(int64_t nSeenNanos);
    // When the bytes due from nDue on go to the host.
    int64_t HandOnAt(int64_t nDue) const;
    void Deliver();
    void TakeHostEvents();
    void TakeLineEvents();
    void TakeLines(int nLines);
    void TakeSerialFlags(int nFlags);
    void OpenBootLines();
    void HangUp();
    bool WriteStats();
    std::optional<bool> FlashEqualsExpected() const;

    CSimOptions m_options;
    CBootloader m_chip;
    CSimTrace m_trace;
    CTimedChip m_timed;
    std::unique_ptr<CGoTarget> m_pCore;    // what Go into RAM runs, where the core is modelled
    CPtyEndpoint m_pty;
    CModemLines m_lines;
    CAdapterModel m_adapter;
    int m_nLines = 0;               // DTR and RTS as the host last set them
    uint64_t m_nLineChanges = 0;
    uint64_t m_nLowLatencyRequests = 0;
    int m_hStopFd;
    std::atomic<bool> m_bStop{false};
    std::optional<std::vector<uint8_t>> m_expected;

    int64_t m_nStartNanos;
    int64_t m_nLastEmpty = 0;       // the last time the input was found empty
    std::optional<int64_t> m_nFirstReceived;
    int64_t m_nLastSent = 0;
    uint64_t m_nSent = 0;
    uint64_t m_nLateBatches = 0;
    int64_t m_nLateTotal = 0;
    int64_t m_nLateMax = 0;
    std::atomic<int> m_nHostOpens{0};
    std::atomic<int> m_nHostCloses{0};
    bool m_bHungUp = false;
    std::vector<uint8_t> m_outBuffer;
    std::vector<uint8_t> m_chipBytes;
};
