// A run's chip steps (CFlashProgram) wired to a scripted port and a
// recording window, with a calendar clock the test sets, for the protocol
// tests. One program a test: Unprotect and then Program are one run's.
#pragma once

#include "RecordingWindow.h"
#include "ScriptedPort.h"
#include "job/FlashProgram.h"
#include "job/MemoryCounter.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CFlashProgramTest : public testing::Test, private CRunHost
{
protected:
    CFlashProgramTest()
    {
        m_view.Use(m_window.View());
        // The run began at second 1000; the steps see 7 whole seconds passed.
        *m_pNow = {1007, 250};
    }

    void TearDown() override { m_port.Verify(); }

    void LoadImage(const CBytes& image) { m_image.Assign(image.data(), static_cast<uint32_t>(image.size())); }

    // Program on the options of m_request.
    bool Program() { return Steps().Program(); }
    bool Unprotect() { return Steps().Unprotect(); }
    // The protocol's clock; set before the first step.
    void UseProtocolClock(CMillisClock clock) { m_clock = std::move(clock); }
    // The chip as the steps found it.
    const CChipFacts& RunChip() const { return m_outcome.chip; }

    // Every window write, one a line as the recorder describes it.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        for (const CWindowCall& call : m_window->Calls())
            calls.push_back(call.Describe());
        return calls;
    }

    std::shared_ptr<CCalendarTime> m_pNow = std::make_shared<CCalendarTime>(CCalendarTime{1000, 0});
    CRecordingDialog m_window;
    CScriptedPort m_port;
    CImageFile m_image;
    CDownloadRequest m_request = NoOptions();
    CDownloadOutcome m_outcome;
    CBoardSerial* m_pSerial = nullptr;      // the serial Program writes; set before the first step

private:
    // The beeps' pauses take no time here; nothing aborts.
    void CheckAbort() const override {}
    void Wait(uint32_t) override {}
    bool Interrupted() const override { return false; }

    CFlashProgram& Steps()
    {
        if (!m_program) {
            m_program.emplace(CRunParts{m_port, m_view, *this, m_clock, {}, m_stopwatch, m_counter, nullptr}, m_image,
                              m_request, m_outcome, CBootloaderProtocol::NO_DEADLINE);
            m_program->UseSerial(m_pSerial);
        }
        return *m_program;
    }

    static CDownloadRequest NoOptions()
    {
        CDownloadRequest request;
        request.bVerify = false;
        request.bProtect = false;
        request.bRunTarget = false;
        return request;
    }

    CJobView m_view{*this};
    CStopwatch m_stopwatch{[now = m_pNow] { return *now; }};
    CMemoryCounter m_counter;
    CMillisClock m_clock = SteadyMillis;
    std::optional<CFlashProgram> m_program;
};

// Expected window writes, as the recorder describes them.
inline std::string Status(const std::string& strText)
{
    return "Text(" + std::to_string(IDC_STATUS) + ", \"" + strText + "\")";
}
inline std::string Elapsed(int nSeconds)
{
    return "Int(" + std::to_string(IDC_ELAPSED) + ", " + std::to_string(nSeconds) + ")";
}
inline std::string Progress(int nPercent)
{
    return "Pos(" + std::to_string(IDC_PROGRESS) + ", " + std::to_string(nPercent) + ")";
}
inline std::string ProgressRange()
{
    return "Range(" + std::to_string(IDC_PROGRESS) + ", 100)";
}
inline const std::string g_strBeep = "Beep(0, 4294967295)";

// A failure report: the text, then three beeps.
inline std::vector<std::string> Failure(const std::string& strText)
{
    return {Status(strText), g_strBeep, g_strBeep, g_strBeep};
}
