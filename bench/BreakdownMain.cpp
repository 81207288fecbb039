// quorvel-bench-breakdown IMAGE DEVICE: one download through the same job
// as quorvel-flash, with its port operations and window writes timed, to
// show where the host's share of a download's time goes. Prints JSON.
#include "TimedLink.h"
#include "TimedView.h"
#include "cli/ConsoleJob.h"
#include "cli/ConsoleWindow.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string Entry(const char* pszName, const COperationTime& time)
{
    char szEntry[160];
    std::snprintf(szEntry, sizeof szEntry, "  \"%s\": {\"calls\": %llu, \"us_total\": %.0f, \"us_each\": %.2f}", pszName,
                  static_cast<unsigned long long>(time.nCalls.load()), static_cast<double>(time.nNanos.load()) / 1000.0,
                  time.MicrosEach());
    return szEntry;
}

CDownloadRequest MakeRequest(const char* pszImage, const char* pszDevice)
{
    CDownloadRequest request;
    request.strPath = pszImage;
    request.strPort = pszDevice;
    request.bVerify = true;
    request.bProtect = false;
    return request;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvel-bench-breakdown IMAGE DEVICE\n");
        return 2;
    }
    std::FILE* pSink = std::fopen("/dev/null", "w");
    CConsoleWindow console(pSink, false);
    CTimedView window(console);
    int nExit = 1;
    {
        CSerialPort port;
        CTimedLink link(port);
        CConsoleJob job;
        job.UseLink(&link);
        job.UseView(&window);
        job.Start();
        if (!job.LoadImage(argv[1], true, true)) {
            std::fprintf(stderr, "quorvel-bench-breakdown: cannot load %s\n", argv[1]);
            return 2;
        }
        auto start = std::chrono::steady_clock::now();
        job.Request(MakeRequest(argv[1], argv[2]));
        while (!job.WaitForEnd(std::chrono::milliseconds(50)))
            console.Pump();
        auto runUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        console.Finish();
        const CDownloadOutcome outcome = job.Outcome();
        bool bOk = outcome.bSuccess;
        nExit = bOk ? 0 : 1;
        std::printf("{\n  \"ok\": %s,\n  \"status\": \"%s\",\n  \"run_us\": %lld,\n", bOk ? "true" : "false",
                    outcome.strText.c_str(), static_cast<long long>(runUs));
        std::printf("%s,\n%s,\n%s,\n%s,\n%s,\n%s\n}\n", Entry("open", link.m_open).c_str(), Entry("purge", link.m_purge).c_str(),
                    Entry("write", link.m_write).c_str(), Entry("read", link.m_read).c_str(),
                    Entry("between", link.m_between).c_str(), Entry("window", window.m_calls).c_str());
    }
    std::fclose(pSink);
    return nExit;
}
