// A download job wired to a scripted port and a recording window, with a
// calendar clock the test sets, for the protocol tests.
#pragma once

#include "RecordingWindow.h"
#include "ScriptedPort.h"
#include "job/DownloadJob.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class CLinkTest : public testing::Test
{
protected:
    CLinkTest()
    {
        m_job.UseLink(&m_port);
        m_job.m_pProgress = &m_progress;
        m_job.m_nStatusId = IDC_STATUS;
        m_job.m_nElapsedId = IDC_ELAPSED;
        m_job.m_stopwatch = CStopwatch([now = m_pNow] { return *now; });
        // The run began at second 1000; the steps see 7 whole seconds passed.
        *m_pNow = {1007, 250};
    }

    void TearDown() override { m_port.Verify(); }

    void LoadImage(const CBytes& image) { m_job.Image().Assign(image.data(), static_cast<uint32_t>(image.size())); }

    // Program on the options of m_request.
    bool Program()
    {
        m_job.SetRequest(m_request);
        return m_job.Program();
    }

    // Every window write, one a line as the recorder describes it.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        for (const CWindowCall& call : m_window->Calls())
            calls.push_back(call.Describe());
        return calls;
    }

    std::shared_ptr<CCalendarTime> m_pNow = std::make_shared<CCalendarTime>(CCalendarTime{1000, 0});
    CRecordingWindowScope m_window;
    CScriptedPort m_port;
    CProgressCtrl m_progress{IDC_PROGRESS};
    CDownloadJob m_job;
    CDownloadRequest m_request = NoOptions();

private:
    static CDownloadRequest NoOptions()
    {
        CDownloadRequest request;
        request.bVerify = false;
        request.bProtect = false;
        request.bRunTarget = false;
        return request;
    }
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
